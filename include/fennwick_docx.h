/*
 * fennwick_docx.h - read, write, merge and edit Word (DOCX) documents.
 *
 * A flat C interface over a C++ library. Every function is safe to call from
 * C and C++ and never throws. This header is the manual, in the order a
 * reader needs it:
 *
 *   1. Version and limits
 *   2. The stable calls, grouped: Errors and results, Handles, Reading,
 *      Writing, Editing. Each group states its return convention, and each
 *      call its contract and messages.
 *   3. Building blocks and internals: the records, the handle table, the
 *      work functions behind the stable calls, the text buffer, package I/O
 *      and markup scanning. They are exported for lower-level use and keep
 *      their contracts, but they do less for the caller (no error clearing,
 *      no argument checks, no lock); most programs need none of them.
 *
 * Conventions shared by every stable call:
 *   - Text is UTF-8 and NUL-terminated; lengths count bytes.
 *   - Every stable call but docx_close, docx_last_error and docx_version
 *     clears the calling thread's error text first. Failure is reported by
 *     the return value; the reason is then in docx_last_error(). A success
 *     may leave an older message in place, so read the error text only
 *     after a failure.
 *   - Return values, by family:
 *       handles   docx_open: a handle 0..63, or -1
 *       reading   a pointer to text, or null
 *       writing   1 on success, 0 on failure (docx_write, docx_write_markdown,
 *                 docx_merge)
 *       editing   the number of replacements (0 or more), or -1
 *     The building blocks and work functions return 0 on success and -1 on
 *     failure (or a pointer / null), as their own groups say.
 *   - Text results live in the calling thread's result buffer: they stay
 *     valid until the same thread's next call that returns text. Never free
 *     them. Blocks handed out by the package and markup building blocks are
 *     released by the caller with free().
 *
 * Threads: error text and results are per thread. One process-wide lock
 * guards only the claiming and releasing of handle slots. Any number of
 * threads may read or edit copies of the same open document at once; a
 * handle must not be closed while another thread is using it. Calls that
 * write packages share nothing but the output path, which callers keep
 * distinct.
 */
#ifndef FENNWICK_DOCX_H
#define FENNWICK_DOCX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define DOCX_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#define DOCX_API __attribute__((visibility("default")))
#else
#define DOCX_PRINTF(fmt, args)
#define DOCX_API
#endif

/* =====================================================================
 * 1. Version and limits
 * ===================================================================== */

/* The version of this header. The build refuses to configure when these
 * differ from the project's version, so header and library agree. */
#define DOCX_VERSION_MAJOR 1
#define DOCX_VERSION_MINOR 0
#define DOCX_VERSION_PATCH 0

/* The version of the library actually loaded, "MAJOR.MINOR.PATCH"; never
 * null, static storage, touches no error text. Compare it with the macros above to detect a
 * program running against another build than it was compiled with. */
DOCX_API const char *docx_version(void);

/* Number of documents that can be open at once. MAX_DOCS is the older,
 * unprefixed name of the same limit. */
#define DOCX_MAX_DOCS 64
#define MAX_DOCS DOCX_MAX_DOCS
/* Largest package file accepted, in bytes (200 MiB). */
#define DOCX_MAX_FILE 209715200
/* Largest uncompressed size of one package part, in bytes (1 GiB). Guards
 * against archives that declare or inflate to far more than their size. */
#define DOCX_MAX_PART 1073741824

/* The format argument of docx_content and docx_write. */
#define DOCX_FORMAT_MARKDOWN 0
#define DOCX_FORMAT_PLAIN 1

/* =====================================================================
 * 2. The stable calls
 * ===================================================================== */

/* ---------------------------------------------------------------------
 * Errors and results
 * ------------------------------------------------------------------- */

/* The calling thread's last error message; never null, "" when none.
 * Valid for the life of the thread; its text changes with the next set or
 * clear on that thread. Does not touch the error text. */
DOCX_API const char *docx_last_error(void);

/* Empties the calling thread's error text. */
DOCX_API void docx_clear_error(void);

/* ---------------------------------------------------------------------
 * Handles. docx_open returns a handle 0..63 or -1; docx_close returns
 * nothing.
 * ------------------------------------------------------------------- */

/* Opens a DOCX file and holds it in memory. Returns a handle 0..63, or -1
 * with "NULL path", a file-reading message (see docx_read_file), "legacy
 * Word 97-2003 document (.doc) is not supported: PATH", "encrypted
 * document (encrypted:true); password-protected DOCX is not supported" (any
 * other compound file), "not a valid ZIP/DOCX archive", "missing part in
 * DOCX: word/document.xml", "duplicate part in DOCX: NAME" (the main part
 * stored twice, under names equal ignoring case) or "too many open handles
 * (max 64)". The main part is word/document.xml
 * (any letter case), else the officeDocument target named by _rels/.rels.
 * A package without docProps/core.xml opens, leaving "missing part in DOCX:
 * docProps/core.xml" in the error text. Thread-safe. */
DOCX_API int docx_open(const char *path);

/* Releases a handle. Unknown or closed handles are ignored silently; the
 * error text is not touched. Must not race with calls using the handle.
 * A closed handle's number is reused by a later docx_open. */
DOCX_API void docx_close(int handle);

/* ---------------------------------------------------------------------
 * Reading. Each call returns a pointer to NUL-terminated text in the
 * calling thread's result buffer, or null on failure. The held document
 * is never modified.
 * ------------------------------------------------------------------- */

/* The body as Markdown (DOCX_FORMAT_MARKDOWN) or plain text
 * (DOCX_FORMAT_PLAIN). Of alternative renderings (mc:AlternateContent, as
 * Word writes every text box) the choice is read: a fallback that an
 * mc:Choice stands before is passed over here, in docx_tables and in the
 * counts of docx_info. Null with "invalid handle", "format must be 0
 * (markdown) or 1 (plain)", "document missing w:body" or "out of memory". */
DOCX_API const char *docx_content(int handle, int format);

/* Every table of the body as a JSON array of rows of cell strings. Null
 * with "invalid handle" or "out of memory". */
DOCX_API const char *docx_tables(int handle);

/* A one-line JSON summary: paragraphs, tables, images, styles, title,
 * author, created, encrypted. Null with "invalid handle" or "out of
 * memory". */
DOCX_API const char *docx_info(int handle);

/* Option bits of docx_content_rich: each keeps one kind of structure. */
#define DOCX_RICH_LISTS 0x01u       /* numbered and bulleted paragraphs as nested list items */
#define DOCX_RICH_LINKS 0x02u       /* hyperlinks and HYPERLINK fields as [text](target) */
#define DOCX_RICH_NOTES 0x04u       /* footnotes and endnotes as [^n] with definitions */
#define DOCX_RICH_PICTURES 0x08u    /* pictures as ![alt](path) */
#define DOCX_RICH_HEADINGS 0x10u    /* headings from styles: names, outline levels, basedOn */
#define DOCX_RICH_HTML_TABLES 0x20u /* HTML for tables a pipe table cannot hold */
#define DOCX_RICH_ALL 0x3Fu

/* The body as GitHub Flavored Markdown (with footnotes) that keeps the
 * document's structure, reading its styles, numbering, relationships and
 * notes as well as the body:
 *   - headings from the paragraph style (built-in heading names and Title
 *     whatever the id or language, outline levels, the basedOn chain);
 *     levels past 6 are 6. Without DOCX_RICH_HEADINGS only style ids
 *     Heading1..Heading6 and Title make headings.
 *   - list items, nested by level: "- " for bullets, "N. " with the number
 *     Word shows (starts, overrides, restarts); a label GFM cannot write
 *     (letters, roman) is kept as text at the start of a bulleted item.
 *   - [text](url) and [text](#anchor); [^n] numbered in order of first
 *     reference with their definitions after the body; ![alt](path) with
 *     the path relative to the main part's folder (see docx_extract_media)
 *     or a linked picture's URL.
 *   - pipe tables, the first row as header, merged cells padded so every
 *     row has the table's width; with DOCX_RICH_HTML_TABLES a table holding
 *     a nested table or a list becomes an HTML table with colspan/rowspan.
 *   - paragraphs in the built-in Quote or Intense Quote style (found by
 *     name as headings are) as "> " block quotes, consecutive ones one quote.
 *   - emphasis, strike-through, code spans and code blocks, <sup>/<sub>,
 *     hard breaks, "---" for page breaks; every other character GFM reads
 *     as markup is escaped. Text boxes follow the paragraph anchoring them.
 * Null with "invalid handle", "options must be DOCX_RICH_* bits" or "out
 * of memory". Missing or malformed styles, numbering or notes parts are no
 * error: the reading does without them. Parts are parsed once per handle;
 * any number of threads may read one handle at once. */
DOCX_API const char *docx_content_rich(int handle, unsigned options);

/* Writes the pictures that docx_content_rich(handle, DOCX_RICH_ALL) refers
 * to into dir (created if missing, one level), each under the relative
 * path the Markdown names, so that the Markdown saved in dir shows them.
 * Returns the number of files written, or -1 with "NULL argument to
 * docx_extract_media", "invalid handle", "cannot create directory: DIR
 * (REASON)", "cannot open directory: DIR (REASON)", "cannot write media
 * file: PATH (REASON)" or "out of memory". No name leads outside dir: a
 * path with "..", an absolute path or a symbolic link met on the way is
 * never followed (such a picture is left out, or the call fails). */
DOCX_API int docx_extract_media(int handle, const char *dir);

/* ---------------------------------------------------------------------
 * Writing. Each call writes a new package and returns 1 on success, 0 on
 * failure. The file is written beside out_path and renamed over it once
 * complete, so a failure leaves out_path as it was; an out_path naming an
 * input is replaced by the result after the inputs have been read.
 * ------------------------------------------------------------------- */

/* Writes a new DOCX from Markdown (DOCX_FORMAT_MARKDOWN) or plain text
 * (DOCX_FORMAT_PLAIN). The text must be valid UTF-8 holding only characters
 * XML 1.0 allows (tab, LF and CR the only controls). Returns 1, or 0 with
 * "NULL argument to docx_write", "format must be 0 (markdown) or 1
 * (plain)", "text is not valid UTF-8 (byte N)", "text holds U+XXXX, which
 * a document cannot store (byte N)", "oom", "out of memory" or a
 * package-writing message; nothing is written then. */
DOCX_API int docx_write(const char *text, int format, const char *out_path);

/* What docx_write_markdown puts in the document's properties and where it
 * finds pictures. Any member may be null: no title or subject, the
 * library's name as author, pictures found from the current directory. */
typedef struct docx_write_options {
  const char *title;    /* core properties' title */
  const char *author;   /* creator and last editor */
  const char *subject;
  const char *base_dir; /* the directory picture paths are relative to */
} docx_write_options;

/* Writes a new DOCX from GitHub Flavored Markdown with footnotes, with
 * Word's built-in styles: headings (with outline levels and bookmarks for
 * "#anchor" links), lists restarting per list and nested to nine levels,
 * task items, quotes, code, tables (header row bold and repeated on each
 * page, columns aligned), links, footnotes, pictures; "---" is a page
 * break and HTML blocks are literal text (one that is only a comment,
 * nothing). opts may be null. The created
 * and modified dates are the time of writing.
 * A picture's path is taken relative to opts->base_dir; an absolute path,
 * a path with a ".." step and a URL are never opened: a URL becomes a link
 * to it, the others (and a file that cannot be read or is no PNG, JPEG,
 * GIF, BMP, TIFF, EMF or WMF) the picture's alt text. Pictures are sized
 * from their own header at 96 pixels per inch, scaled down to the text
 * width; a titled picture alone in its paragraph gets its title as a
 * caption. Returns 1, or 0 with "NULL argument
 * to docx_write_markdown", "text is not valid UTF-8 (byte N)", "text holds
 * U+XXXX, which a document cannot store (byte N)" (the same for "title",
 * "author" and "subject"), "out of memory" or a package-writing message.
 * Thread-safe; calls share nothing but the output path. */
DOCX_API int docx_write_markdown(const char *text, const char *out_path, const docx_write_options *opts);

/* Joins the bodies of the DOCX files named by a JSON array of path strings
 * into a new DOCX, in order, each up to its final section properties; the
 * output has one US Letter section and none of the inputs' other parts
 * (styles, numbering, notes, comments, headers, media). Whatever in a body
 * refers to such a part is removed, keeping all text: note and comment
 * references and comment ranges, header and footer references, the
 * relationship ids of hyperlinks and pictures (a picture keeps its place
 * and size), and charts, diagrams and embedded objects (an alternative
 * content block gives way to its fallback). Bookmark ids and names and
 * drawing ids that repeat across inputs are renumbered (a repeated name
 * gets a suffix such as "_GoBack_2"). Everything else is copied byte for
 * byte. Returns 1, or 0 with "NULL argument to docx_merge", "invalid
 * paths_json (expected JSON array of paths)", "paths_json must be a
 * non-empty JSON array", "paths_json elements must be strings", "legacy
 * Word 97-2003 document (.doc) is not supported: PATH", "encrypted
 * document in merge list: PATH (encrypted:true)", "cannot merge Strict and
 * Transitional documents: PATH" (the first input whose vocabulary differs
 * from the first input's), or the message of the input or output step
 * that failed. */
DOCX_API int docx_merge(const char *paths_json, const char *out_path);

/* Options of docx_merge_documents, or-ed together. Between two documents
 * stands a section break that starts a new page, unless CONTINUOUS or
 * NO_BREAK is given (at most one of the two). */
#define DOCX_MERGE_NEW_PAGE 0u      /* each document starts on a new page */
#define DOCX_MERGE_CONTINUOUS 1u    /* a section break that starts no page */
#define DOCX_MERGE_NO_BREAK 2u      /* no break: the first document's sections rule */
#define DOCX_MERGE_FIRST_STYLES 4u  /* a style id the first document has keeps its look */

/* Merges count DOCX files into a new DOCX that keeps each document whole.
 * The output starts from the first input's package (its styles, settings,
 * theme, fonts, properties, headers and footers) and appends every further
 * input's body with what it refers to: pictures and other media (identical
 * ones stored once, every copied part as stored), charts, embedded
 * objects, diagrams and hyperlinks, under new part names and relationship
 * ids where they clash; its styles (shared when the definition is the
 * same, copied under a new id and name when an id clashes, unless
 * DOCX_MERGE_FIRST_STYLES; where its document defaults differ from the
 * first's, the differing font, size and spacing are folded into its
 * paragraph styles, so that its paragraphs keep their look); its numbering
 * and picture bullets (copied, so that each document's lists restart);
 * its footnotes, endnotes and comments (with their extended parts and
 * authors) under new ids; bookmark, drawing, paragraph and comment ids
 * kept unique. Each input keeps its page set-up,
 * headers and footers as a section break at its end (see the options).
 * Paths are opened as given (any bytes). Returns 1, or 0 with "NULL
 * argument to docx_merge_documents", "no documents to merge", "invalid
 * merge options", "encrypted document in merge list: PATH
 * (encrypted:true)", "cannot merge Strict and Transitional documents:
 * PATH", a file-reading message, "PATH: not a valid ZIP/DOCX archive",
 * "PATH: missing part in DOCX: word/document.xml", "PATH: no w:body in
 * document" or a package-writing message. The first failing input ends
 * the merge. */
DOCX_API int docx_merge_documents(const char *const *paths, size_t count, const char *out_path,
                                  unsigned options);

/* ---------------------------------------------------------------------
 * Editing. Each call writes an edited copy of an open document and returns
 * the number of replacements made (0 or more), or -1 on failure. The held
 * document is never modified; the copy is written like the Writing calls'
 * output.
 * ------------------------------------------------------------------- */

/* Replaces every occurrence of find (case-sensitive) and writes the edited
 * package to out_path. Same as docx_text_replace_opt(..., 1, 0). */
DOCX_API int docx_text_replace(int handle, const char *find, const char *replace, const char *out_path);

/* Replaces every occurrence of find across the runs of each paragraph,
 * keeping the formatting of the run where each occurrence starts, and
 * writes the edited package to out_path (also when nothing was found).
 * match_case / whole_word: nonzero means on. A reference the document
 * leaves undecoded (a name its DOCTYPE declares, such as &name;) is one
 * unit: an occurrence holds it whole or not at all. replace must be text
 * a document can store (UTF-8; tab, LF and CR the only controls). Returns
 * the number of replacements, or -1 with "NULL argument to docx_text_replace_opt", "empty
 * find string", "invalid handle", "replacement is not valid UTF-8 (byte
 * N)", "replacement holds U+XXXX, which a document cannot store (byte N)"
 * (nothing is written then), "out of memory", "out of memory decoding run
 * text", "internal: overlapping replace edits" or a package-writing
 * message. */
DOCX_API int docx_text_replace_opt(int handle, const char *find, const char *replace, const char *out_path,
                          int match_case, int whole_word);

/* Option bits of docx_replace_many. Without DOCX_REPLACE_MATCH_CASE, ASCII
 * letters match regardless of case. */
#define DOCX_REPLACE_MATCH_CASE 1u
#define DOCX_REPLACE_WHOLE_WORD 2u
/* Also every header, footer, footnotes, endnotes and comments part that
 * the main part's relationships name, besides the body. */
#define DOCX_REPLACE_ALL_PARTS 4u

/* Replaces finds[i] by replacements[i] for every i < count, all pairs in
 * one pass over each part, and writes the edited package to out_path
 * (also when nothing was found; parts that do not change are copied as
 * stored). Each pair follows the rules of docx_text_replace_opt. Where
 * finds overlap, the one that starts first wins, then the longest; of
 * equal finds the first counts; replaced text is never searched again, so
 * a replacement holding another find stays as given. The cost is about
 * that of one pair, however many there are. When counts is not null it
 * receives the number replaced per pair (count entries). Returns the
 * total, or -1 with "NULL argument to docx_replace_many" (a null array,
 * element or out_path), "unknown options to docx_replace_many", "empty
 * find string", "invalid handle", "replacement is not valid UTF-8 (byte
 * N)", "replacement holds U+XXXX, which a document cannot store (byte N)",
 * "too many replacements", "out of memory" or a package-writing message;
 * nothing is written and counts is untouched then. */
DOCX_API int docx_replace_many(int handle, const char *const *finds, const char *const *replacements, size_t count,
                               const char *out_path, unsigned options, int *counts);

/* =====================================================================
 * 3. Building blocks and internals
 *
 * Exported for lower-level use: extensions that work on the held parts,
 * tools that build packages of their own. These functions do not clear the
 * error text (they set it when they fail), check only what their contract
 * says, and return 0 / -1 or a pointer / null unless noted. A null pointer
 * where one is needed fails with "NULL argument to FUNCTION" (functions
 * that return nothing then do nothing).
 * ===================================================================== */

/* ---------------------------------------------------------------------
 * Records
 * ------------------------------------------------------------------- */

/* Growable byte buffer, NUL-terminated after every append. An empty buffer
 * may have a null data pointer, which reads as the empty text. */
typedef struct docx_buf {
  char *data;   /* heap storage or null */
  uint64_t len; /* bytes in use, terminator not counted */
  uint64_t cap; /* bytes allocated; 0 while data is null */
} docx_buf;

/* One open document, as held in the handle table. Internal layout, read
 * only: every block carries a NUL after its counted bytes, and all of them
 * belong to the table until docx_close. */
typedef struct docx_doc {
  int32_t in_use;        /* 1 while the slot holds a document */
  char *doc_xml;         /* the main document part (word/document.xml) */
  uint64_t doc_xml_len;
  char *core_xml;        /* docProps/core.xml (of a larger part its first
                            1 MiB), or null when absent */
  uint64_t core_xml_len;
  int32_t encrypted;     /* always 0: encrypted packages are refused */
  char *zip_data;        /* the whole package file as read */
  uint64_t zip_len;
} docx_doc;

/* ---------------------------------------------------------------------
 * Handle table and error channel (internal)
 * ------------------------------------------------------------------- */

/* The record of an open handle, or null when the handle is out of range or
 * free. Takes no lock and sets no message: the record is valid only while
 * nobody closes the handle. */
DOCX_API docx_doc *docx_doc_get(int handle);

/* Take and release the handle-table lock (not recursive: do not open or
 * close documents on the same thread while holding it). */
DOCX_API void docx_table_lock(void);
DOCX_API void docx_table_unlock(void);

/* Replaces the calling thread's error text with a printf-formatted message,
 * cut after 511 bytes. */
DOCX_API void docx_set_error(const char *fmt, ...) DOCX_PRINTF(1, 2);

/* Copies len bytes (NULs included) into the calling thread's result buffer,
 * adds a NUL and returns the buffer. The bytes must not lie inside that
 * buffer. Null on failure: "null string" for a null text, "out of memory for
 * TLS buffer" when the buffer cannot grow (the old result then survives). */
DOCX_API const char *docx_tls_put(const char *text, size_t len);

/* ---------------------------------------------------------------------
 * Work functions behind the stable calls: the same work without the
 * entry point's error clearing, argument checks and handle lookup. 0 on
 * success, -1 on failure (the error text set).
 * ------------------------------------------------------------------- */

/* Reading: renders xml (a whole word/document.xml) into out. */
DOCX_API int docx_extract_content(const char *xml, size_t len, int format, docx_buf *out);
/* Reading: appends the tables' JSON to out; -1 only when out of memory. */
DOCX_API int docx_extract_tables_json(const char *xml, size_t len, docx_buf *out);
/* Reading: appends the summary's JSON to out; -1 only when out of memory. */
DOCX_API int docx_build_info_json(const docx_doc *doc, docx_buf *out);

/* Writing: a null text reads as empty. */
DOCX_API int docx_write_from_md(const char *text, const char *out_path);
DOCX_API int docx_write_from_plain(const char *text, const char *out_path);
/* Writing: the merge behind docx_merge. */
DOCX_API int docx_merge_impl(const char *paths_json, const char *out_path);

/* Editing: match_case and whole_word are 0 or 1; a null replace deletes.
 * 0 with *out_count set, or -1 with *out_count untouched. */
DOCX_API int docx_replace_impl(const docx_doc *doc, const char *find, const char *replace,
                      const char *out_path, int *out_count, int match_case, int whole_word);

/* ---------------------------------------------------------------------
 * Text buffer. Functions returning int give 0 on success and -1 on
 * failure ("out of memory"), leaving the buffer exactly as it was.
 * ------------------------------------------------------------------- */

/* Sets the buffer empty without allocating. */
DOCX_API void docx_buf_init(docx_buf *b);
/* Releases the storage; the buffer is empty and reusable afterwards. */
DOCX_API void docx_buf_free(docx_buf *b);
/* Empties the text but keeps the storage. */
DOCX_API void docx_buf_clear(docx_buf *b);
/* Makes cap at least need (terminator included): 256 first, then doubling. */
DOCX_API int docx_buf_reserve(docx_buf *b, size_t need);
/* Appends n bytes; n == 0 appends and allocates nothing. */
DOCX_API int docx_buf_append(docx_buf *b, const void *bytes, size_t n);
/* Appends a NUL-terminated text; a null text appends nothing. */
DOCX_API int docx_buf_append_cstr(docx_buf *b, const char *text);
/* Appends printf-formatted text of any length. -1 without a message when
 * the format itself fails. */
DOCX_API int docx_buf_printf(docx_buf *b, const char *fmt, ...) DOCX_PRINTF(2, 3);

/* ---------------------------------------------------------------------
 * Package I/O
 * ------------------------------------------------------------------- */

/* Reads a whole regular file (at most DOCX_MAX_FILE bytes) into a new block
 * with a NUL after it; anything else is refused at once, never waited on.
 * Outputs are null/0 after any failure. Messages: "cannot open file: PATH
 * (REASON)" (a directory: "Is a directory"; a pipe or device: "not a
 * regular file"), "cannot seek: PATH", "cannot stat: PATH", "file
 * exceeds 200MB limit: PATH", "cannot rewind: PATH", "out of memory reading
 * PATH", "short read: PATH". Returns 0 or -1. */
DOCX_API int docx_read_file(const char *path, char **out_data, size_t *out_len);

/* 1 when the bytes are a compound file (password-protected DOCX or a legacy
 * binary document) or a ZIP holding EncryptionInfo / *EncryptedPackage*;
 * else 0. Sets no message. */
DOCX_API int docx_detect_encrypted(const char *data, size_t len);

/* Extracts one part (name compared ignoring ASCII case) into a new block
 * with a NUL after it; *out_len gets its size. Null on failure with "not a
 * valid ZIP/DOCX archive" or "missing part in DOCX: NAME" (absent,
 * encrypted, unsupported method, corrupt, CRC mismatch, larger than
 * DOCX_MAX_PART, no memory). Caller frees. */
DOCX_API char *docx_zip_extract(const char *data, size_t len, const char *name, size_t *out_len);

/* Writes a new six-entry package around a ready word/document.xml. A null
 * core pointer writes the default core properties. The file is written
 * beside out_path and renamed over it when complete, so a failure leaves
 * out_path as it was. A link at out_path stays a link: the file it leads
 * to is replaced. A replaced file keeps its mode, and its owner and group
 * where the process may set them. Returns 0, or -1 with "cannot create
 * output: PATH" (a directory, pipe or device there, or no such folder),
 * "failed to add zip part: NAME" or "failed to finalize zip: PATH". */
DOCX_API int docx_zip_write_simple(const char *out_path, const char *doc, size_t doc_len,
                          const char *core, size_t core_len);

/* Copies a package held in memory to out_path with a new main document
 * part, keeping every other entry's name, order and content (directory
 * entries are dropped). Returns 0, or -1 with "cannot re-open zip for
 * rewrite", "cannot create output: PATH", "missing part in DOCX:
 * word/document.xml", "duplicate part in DOCX: NAME", "failed writing
 * document.xml", "failed extracting NAME", "failed writing NAME" or
 * "finalize failed: PATH". Atomic like docx_zip_write_simple. */
DOCX_API int docx_zip_rewrite_document(const char *zip, size_t zip_len, const char *doc, size_t doc_len,
                              const char *out_path);

/* ---------------------------------------------------------------------
 * Markup scanning. Names compare exactly, prefix included ("w:p").
 * ------------------------------------------------------------------- */

/* The '<' of the first start or empty-element tag named exactly name in
 * [start, end), or null. */
DOCX_API const char *docx_find_tag(const char *start, const char *end, const char *name);

/* start lies just inside an opening tag named name (one past its '<').
 * Returns one past the '>' of the end tag that closes it, counting nested
 * elements of the same name, or null. */
DOCX_API const char *docx_find_close(const char *start, const char *end, const char *name);

/* Copies the value of attr="..." found between start and end into out
 * (NUL-terminated, cut to out_size - 1). 0 when found, -1 otherwise. The
 * search is a plain substring search of the whole range. */
DOCX_API int docx_attr_val(const char *start, const char *end, const char *attr, char *out, size_t out_size);

/* Appends text with " & ' < > escaped and control bytes other than tab, LF
 * and CR dropped. */
DOCX_API void docx_xml_escape(const char *text, docx_buf *buf);

/* Appends n bytes with the five named entities and numeric references
 * (1..65535) decoded; other references pass through unchanged. */
DOCX_API void docx_xml_decode_entities(const char *text, size_t n, docx_buf *buf);

/* A new block holding the body's content without its final section
 * properties. Null with "no w:body in document", "unclosed w:body" or "oom
 * body extract" (or no message when the body tag has no '>'). Caller frees. */
DOCX_API char *docx_extract_body_inner(const char *xml, size_t len, size_t *out_len);

#ifdef __cplusplus
}
#endif

#endif /* FENNWICK_DOCX_H */
