/* Opens a document, prints it as Markdown, writes a copy with every FIND
 * replaced by REPLACEMENT, and reports how many were replaced.
 *
 *   docx_example IN.docx FIND REPLACEMENT OUT.docx
 */
#include <stdio.h>

#include <fennwick_docx.h>

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s IN.docx FIND REPLACEMENT OUT.docx\n", argv[0]);
    return 2;
  }

  int doc = docx_open(argv[1]);
  if (doc < 0) {
    /* Read the error text only after a call has reported failure. */
    fprintf(stderr, "docx_example: %s\n", docx_last_error());
    return 1;
  }

  /* The text belongs to the library and stays valid until this thread's
   * next call that returns text: never free it. */
  const char *markdown = docx_content(doc, DOCX_FORMAT_MARKDOWN);
  if (!markdown) {
    fprintf(stderr, "docx_example: %s\n", docx_last_error());
    docx_close(doc);
    return 1;
  }
  fputs(markdown, stdout);

  /* Case-sensitive, not limited to whole words. The open document is left
   * as it was; the edited copy goes to OUT.docx. */
  int replaced = docx_text_replace_opt(doc, argv[2], argv[3], argv[4], 1, 0);
  if (replaced < 0) {
    fprintf(stderr, "docx_example: %s\n", docx_last_error());
    docx_close(doc);
    return 1;
  }
  printf("%d replacement(s) written to %s\n", replaced, argv[4]);

  docx_close(doc);
  return 0;
}
