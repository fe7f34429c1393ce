// Writing new packages and rewriting held ones.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fennwick_docx.h"
#include "file_limit.h"
#include "zip_fixture.h"

namespace {

using fixture::Entry;

// Must stay above kDefaultCore: strings at namespace scope are built in the order they are
// defined, and part() reads this one while kDefaultCore is being built. The closing CRLF counts
// towards the sizes checked below.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
const std::string kRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Ends in a slash so that the last word of a relationship type can be appended directly.
const std::string kOfficeRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A fixed part as the layout rule builds it: declaration, root start tag
// with its namespace declarations, then the rest.
std::string part(const std::string &root, const std::vector<std::pair<std::string, std::string>> &ns,
                 const std::string &rest) {
  // Attributes come out in the order of the list, which is why it is a vector of pairs and not a
  // map: the parts are compared byte for byte. Nothing is escaped, so callers pass text that is
  // already valid XML.
  std::string s = kDecl + "<" + root;
  for (const auto &[attr, uri] : ns) s += " " + attr + "=\"" + uri + "\"";
  return s + ">" + rest;
}

// The order Id, Type, Target and the spacing belong to the expected bytes; another order would be
// equal as XML but fail the comparison.
std::string rel(const char *id, const std::string &type, const char *target) {
  return std::string("<Relationship Id=\"") + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

// What the writer puts in the core part when it is given a null core pointer. The timestamps are
// constants, so the output does not depend on the clock. Literals split in the middle of a tag
// simply join, with no space between them.
const std::string kDefaultCore = part(
    "cp:coreProperties",
    {{"xmlns:cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties"},
     {"xmlns:dc", "http://purl.org/dc/elements/1.1/"},
     {"xmlns:dcterms", "http://purl.org/dc/terms/"},
     {"xmlns:dcmitype", "http://purl.org/dc/dcmitype/"},
     {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"}},
    "<dc:title></dc:title><dc:creator>fennwick-docx-tools</dc:creator><cp:lastModifiedBy>fennwick-docx-tools</"
    "cp:lastModifiedBy><dcterms:created xsi:type=\"dcterms:W3CDTF\">2026-09-12T00:00:00Z</"
    "dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">2026-09-12T00:00:00Z</dcterms:modified></"
    "cp:coreProperties>");

// Only the document and the core part vary; the other four are fixed. The order of the list
// matters, since expect_entries compares by position.
std::vector<Entry> expected_minimal(const std::string &doc, const std::string &core) {
  return {
      {"[Content_Types].xml",
       part("Types", {{"xmlns", "http://schemas.openxmlformats.org/package/2006/content-types"}},
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
            "<Override PartName=\"/docProps/core.xml\" "
            "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/><Override "
            "PartName=\"/docProps/app.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/></Types>")},
      {"_rels/.rels",
       part("Relationships", {{"xmlns", kRelNs}},
            rel("rId1", kOfficeRel + "officeDocument", "word/document.xml") +
                rel("rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                    "docProps/core.xml") +
                rel("rId3", kOfficeRel + "extended-properties", "docProps/app.xml") + "</Relationships>")},
      {"word/document.xml", doc},
      {"word/_rels/document.xml.rels", part("Relationships", {{"xmlns", kRelNs}}, "</Relationships>")},
      {"docProps/core.xml", core},
      {"docProps/app.xml",
       part("Properties",
            {{"xmlns", "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"},
             {"xmlns:vt", "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"}},
            "<Application>fennwick-docx-tools</Application></Properties>")},
  };
}

// Compares count, order, names and contents, but not how an entry is compressed. The count is
// asserted first so that the loop cannot index past the end of got; a failed assertion leaves only
// this helper, and the calling test goes on.
void expect_entries(const std::string &path, const std::vector<Entry> &want) {
  std::vector<Entry> got = fixture::read_zip(path);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << i;
    EXPECT_EQ(got[i].data, want[i].data) << want[i].name;
  }
}

TEST(WriteSimple, WritesTheSixEntryPackage) {
  fixture::TempDir dir;
  const std::string doc = "<w:document>x</w:document>";
  std::string out = dir.file("a.docx");
  ASSERT_EQ(docx_zip_write_simple(out.c_str(), doc.data(), doc.size(), nullptr, 0), 0) << docx_last_error();
  std::vector<Entry> want = expected_minimal(doc, kDefaultCore);
  expect_entries(out, want);
  // These sizes pin the expected literals themselves, so that an edit to them does not go
  // unnoticed. Index 2 is left out because it is the caller's document. For index 3: 57 bytes of
  // declaration, 84 of start tag and 16 of end tag make 157.
  EXPECT_EQ(want[0].data.size(), 669u);
  EXPECT_EQ(want[1].data.size(), 590u);
  EXPECT_EQ(want[3].data.size(), 157u);
  EXPECT_EQ(want[4].data.size(), 652u);
  EXPECT_EQ(want[5].data.size(), 290u);
  // Equal contents would also come from stored entries, so compression is checked on its own.
  for (const Entry &e : fixture::read_zip(out)) EXPECT_TRUE(e.deflate) << e.name;

  // A core pointer with length 0 writes an empty core part.
  ASSERT_EQ(docx_zip_write_simple(out.c_str(), doc.data(), doc.size(), "", 0), 0);
  // The pointer and not the length selects the default: null gives kDefaultCore, while "" with
  // length 0 is taken as given.
  expect_entries(out, expected_minimal(doc, ""));
}

TEST(WriteSimple, UnwritableOutputCreatesNothing) {
  fixture::TempDir dir;
  const std::string bad = dir.file("no/such/dir/a.docx");
  EXPECT_EQ(docx_zip_write_simple(bad.c_str(), "x", 1, nullptr, 0), -1);
  EXPECT_EQ(std::string(docx_last_error()), "cannot create output: " + bad);
  // A directory that exists and can be written to, but cannot itself be the output file. It gets
  // the same message as a path whose parents are missing.
  EXPECT_EQ(docx_zip_write_simple(dir.path().c_str(), "x", 1, nullptr, 0), -1);
  EXPECT_EQ(std::string(docx_last_error()), "cannot create output: " + dir.path());
  // Covers both calls: no missing parent directory was made, and no temporary file stayed behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Only a regular file at the output path is replaced: anything else is
// refused before a temporary file is made, and stays as it was.
TEST(WriteSimple, OutputThatIsNoRegularFileIsRefused) {
  fixture::TempDir dir;
  const std::string fifo = dir.file("pipe.docx");
  // A plain open of a pipe for writing waits for a reader, and there is none here, so a writer
  // that went that way would hang this test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(docx_zip_write_simple(fifo.c_str(), "x", 1, nullptr, 0), -1);
  EXPECT_EQ(std::string(docx_last_error()), "cannot create output: " + fifo);
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  size_t entries = 0;
  // Each entry that exists adds one, so a total of 1 means the pipe alone, with no temporary
  // beside it.
  for (auto &e : std::filesystem::directory_iterator(dir.path())) entries += e.exists();
  EXPECT_EQ(entries, 1u);
}

// Whether libzip confirms every entry's CRC-32: it compares the CRC only
// once a read reaches the entry's end, which reading the declared size
// alone never does.
void expect_crcs_confirmed(const std::string &path) {
  int err = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr) << path;
  std::vector<char> buf(1 << 16);
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_file_t *f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    ASSERT_NE(f, nullptr);
    zip_int64_t got;
    // Reads on until zip_fread gives 0 at the end of the entry or -1 on an error. A CRC mismatch
    // shows up as that -1, so the value left in got after the loop is the verdict.
    while ((got = zip_fread(f, buf.data(), buf.size())) > 0) {
    }
    EXPECT_EQ(got, 0) << zip_get_name(za, static_cast<zip_uint64_t>(i), 0) << ": " << zip_strerror(za);
    zip_fclose(f);
  }
  // Closes the archive without writing anything back to it.
  zip_discard(za);
}

// Packages of several megabytes reach the disk in many writes, and each
// entry's header is finished after its data has gone out: every entry must
// read back whole, whether the package is smaller or larger than what is
// gathered in memory between writes.
TEST(WriteSimple, LargePackagesReadBackWhole) {
  fixture::TempDir dir;
  const std::string out = dir.file("big.docx");
  // 1 MiB, 3158073 bytes and 7340033 bytes: the odd remainders keep the last two from ending on a
  // round block boundary. The path is reused, so the second and third rounds also replace an
  // existing package.
  for (size_t size : {size_t{1} << 20, (size_t{3} << 20) + 12345, (size_t{7} << 20) + 1}) {
    const std::string doc = fixture::noise(size);
    ASSERT_EQ(docx_zip_write_simple(out.c_str(), doc.data(), doc.size(), nullptr, 0), 0) << docx_last_error();
    expect_entries(out, expected_minimal(doc, kDefaultCore));
    expect_crcs_confirmed(out);
  }
}

TEST(WriteSimple, NewFilesFollowTheUmaskReplacedFilesKeepTheirMode) {
  fixture::TempDir dir;
  std::string out = dir.file("a.docx");
  // A new file asks for 0666, and 0666 without 027 is 0640. The umask belongs to the whole
  // process, so it is put back right after the call.
  mode_t old = umask(027);
  ASSERT_EQ(docx_zip_write_simple(out.c_str(), "x", 1, nullptr, 0), 0);
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // 0604 is neither the 0640 from before nor what common umasks give (022 gives 0644), so a writer
  // that set the mode afresh would be noticed.
  chmod(out.c_str(), 0604);
  ASSERT_EQ(docx_zip_write_simple(out.c_str(), "y", 1, nullptr, 0), 0);
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(fixture::read_entry(out, "word/document.xml"), "y");
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteSimple, NamesUpToTheLongestADirectoryAllowsAreWritten) {
  // The temporary file's name must fit as well: it is cut, not the output's.
  fixture::TempDir dir;
  // 255 bytes is the usual limit for one name on Linux. The lengths close to it are where an added
  // suffix stops fitting: seven more characters take 248 to 255, but 249 to 256.
  for (size_t length : {1u, 248u, 249u, 250u, 254u, 255u}) {
    const std::string name(length, 'n');
    const std::string out = dir.file(name);
    // The first round creates the file and the second replaces it, so both ways are tried at each
    // length.
    for (const char *doc : {"new", "replaced"}) {
      ASSERT_EQ(docx_zip_write_simple(out.c_str(), doc, std::strlen(doc), nullptr, 0), 0) << length << docx_last_error();
      EXPECT_EQ(fixture::read_entry(out, "word/document.xml"), doc);
    }
    // The full name must be there, uncut, and alone: a leftover temporary would be a second entry.
    // The file is then removed so that the next length starts from an empty directory.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
    std::filesystem::remove(out);
  }
}

// A link at the output path stays a link: the file it leads to is
// replaced, the temporary beside that file, and a dangling link gets its
// file.
TEST(WriteSimple, OutputThroughASymbolicLinkReplacesItsTarget) {
  // Links and files live in separate directories, so a temporary made beside the link can be told
  // from one made beside its target.
  fixture::TempDir links, files;
  const std::string target = files.file("real.docx"), absolute = links.file("abs.docx"),
                    relative = links.file("rel.docx"), chained = links.file("chain.docx"),
                    dangling = links.file("dangling.docx");
  fixture::write_file(target, "old");
  std::filesystem::create_symlink(target, absolute);
  // The target of a relative link counts from the directory that holds the link, not from the
  // working directory, so the writer has to resolve it from there.
  std::filesystem::create_symlink(std::filesystem::relative(target, links.path()), relative);
  // Two steps to the file: chain.docx leads to abs.docx, which leads to real.docx. Stopping after
  // one step would replace abs.docx with a regular file.
  std::filesystem::create_symlink("abs.docx", chained);
  // Goes up one level and down into the other directory, so it relies on both temporary
  // directories having the same parent. new.docx does not exist yet.
  std::filesystem::create_symlink("../" + std::filesystem::path(files.path()).filename().string() + "/new.docx",
                                  dangling);
  for (const std::string &link : {absolute, relative, chained}) {
    // The document is the link's own path, so each round writes different text and a result left
    // by the round before cannot pass.
    ASSERT_EQ(docx_zip_write_simple(link.c_str(), link.data(), link.size(), nullptr, 0), 0) << docx_last_error();
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
    EXPECT_EQ(fixture::read_entry(target, "word/document.xml"), link);
  }
  ASSERT_EQ(docx_zip_write_simple(dangling.c_str(), "n", 1, nullptr, 0), 0) << docx_last_error();
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(fixture::read_entry(files.file("new.docx"), "word/document.xml"), "n");
  // The same four links and nothing else, so neither a temporary nor a replaced link was left
  // here; the next line checks the same on the side of the files.
  EXPECT_EQ(names_in(links.path()), (std::vector<std::string>{"abs.docx", "chain.docx", "dangling.docx", "rel.docx"}));
  EXPECT_EQ(names_in(files.path()), (std::vector<std::string>{"new.docx", "real.docx"}));
  // A link to a directory, or one in a loop, is refused like what it leads to.
  const std::string to_dir = links.file("to-dir.docx"), loop = links.file("loop.docx");
  std::filesystem::create_symlink(files.path(), to_dir);
  // Points to itself, so following it never reaches a file and the writer has to give up. The
  // message names the path that was passed in, not where the link leads.
  std::filesystem::create_symlink("loop.docx", loop);
  for (const std::string &bad : {to_dir, loop}) {
    EXPECT_EQ(docx_zip_write_simple(bad.c_str(), "x", 1, nullptr, 0), -1);
    EXPECT_EQ(std::string(docx_last_error()), "cannot create output: " + bad);
  }
}

TEST(WriteSimple, ReplacedFilesKeepTheirOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only a privileged process may give a file away";
  fixture::TempDir dir;
  const std::string out = dir.file("owned.docx");
  fixture::write_file(out, "old");
  // The ids only need to differ from those of the process running the test, since a newly made
  // file would belong to that process.
  ASSERT_EQ(chown(out.c_str(), 4321, 8765), 0);
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  ASSERT_EQ(docx_zip_write_simple(out.c_str(), "x", 1, nullptr, 0), 0) << docx_last_error();
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  // The wider mask 07777 also takes in the setuid, setgid and sticky bits, so none of them may
  // appear on the new file.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The source package is passed as bytes already in memory, not as a path, which is what allows a
// test to write over the file those bytes came from.
int rewrite(const std::string &zip, const std::string &doc, const std::string &out) {
  return docx_zip_rewrite_document(zip.data(), zip.size(), doc.data(), doc.size(), out.c_str());
}

TEST(Rewrite, CopiesEveryEntryInOrderWithTheNewDocument) {
  fixture::TempDir dir;
  // 11 + 600 + 4 = 615 characters, far longer than a usual file name but allowed in an archive,
  // where a name's length is a 16-bit field.
  const std::string long_name = "word/media/" + std::string(600, 'n') + ".bin";
  std::string zip = fixture::zip_bytes({{"[Content_Types].xml", "<Types/>"},
                                        {"word/", "", true, true},
                                        {"word/media/image1.png", std::string(3000, '\x89'), false},
                                        {"word/document.xml", "old"},
                                        {long_name, "long"},
                                        {"docProps/", "", true, true},
                                        {"docProps/core.xml", "<core/>"}});
  std::string out = dir.file("out.docx");
  ASSERT_EQ(rewrite(zip, "new document", out), 0) << docx_last_error();
  std::vector<Entry> got = fixture::read_zip(out);
  // Seven entries go in and five come out: the two directory entries are dropped, and the rest
  // keep their relative order.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"[Content_Types].xml", "<Types/>"},
      {"word/media/image1.png", std::string(3000, '\x89')},
      {"word/document.xml", "new document"},
      {long_name, "long"},
      {"docProps/core.xml", "<core/>"}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].first);
    EXPECT_EQ(got[i].data, want[i].second) << want[i].first;
  }
  // Index 1 is the image, stored in the source although its 3000 equal bytes would deflate well.
  // Index 2 is the new document, which is compressed.
  EXPECT_FALSE(got[1].deflate) << "copied entries keep their stored form";
  EXPECT_TRUE(got[2].deflate);
}

// Compressed size of every entry, read with libzip.
std::vector<uint64_t> compressed_sizes(const std::string &path) {
  int err = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  std::vector<uint64_t> sizes;
  for (zip_int64_t i = 0; za && i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    sizes.push_back(st.comp_size);
  }
  if (za) zip_discard(za);
  return sizes;
}

TEST(Rewrite, CopiesOtherEntriesWithoutRecompressingThem) {
  fixture::TempDir dir;
  std::string styles;
  // Multiplying by 7919 scatters the ids (1 gives 919, 2 gives 838) and they repeat after 1000
  // steps, so the text is compressible but not one trivial run.
  for (int i = 0; i < 2000; ++i) styles += "<w:style w:styleId=\"S" + std::to_string(i * 7919 % 1000) + "\"/>";
  std::string src = dir.file("in.docx"), out = dir.file("out.docx");
  fixture::write_zip(src, {{"word/document.xml", "old"}, {"word/styles.xml", styles}});
  ASSERT_EQ(rewrite(fixture::read_file(src), "new", out), 0);
  // The deflate stream libzip wrote for the fixture is carried over as it
  // is; a recompression would all but certainly change its size.
  EXPECT_EQ(compressed_sizes(out)[1], compressed_sizes(src)[1]);
  EXPECT_EQ(fixture::read_entry(out, "word/styles.xml"), styles);
}

// Copied entries of megabytes on both sides of a new document of some
// megabytes, stored and deflated: all of them read back whole.
TEST(Rewrite, LargeEntriesReadBackWhole) {
  fixture::TempDir dir;
  // The first entry is stored and the third deflated, with the replaced document between them. The
  // small core part comes last, so its recorded offset is right only if all the large sizes before
  // it were counted correctly.
  const std::vector<Entry> entries = {{"word/media/a.bin", fixture::noise((size_t{5} << 19) + 7), false},
                                      {"word/document.xml", "old"},
                                      {"word/media/b.bin", fixture::noise(size_t{3} << 20)},
                                      {"docProps/core.xml", "<core/>"}};
  const std::string doc = fixture::noise((size_t{5} << 20) + 3);
  const std::string out = dir.file("out.docx");
  ASSERT_EQ(rewrite(fixture::zip_bytes(entries), doc, out), 0) << docx_last_error();
  std::vector<Entry> got = fixture::read_zip(out);
  ASSERT_EQ(got.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(got[i].name, entries[i].name);
    // Position 1 is word/document.xml, the one entry whose contents must differ from the source.
    EXPECT_EQ(got[i].data, i == 1 ? doc : entries[i].data) << entries[i].name;
  }
  expect_crcs_confirmed(out);
}

TEST(Rewrite, DocumentEntryIsFoundIgnoringCase) {
  fixture::TempDir dir;
  // No entry has the lower-case name, so an exact comparison would end in the "missing part" error
  // instead of a rewrite.
  std::string zip = fixture::zip_bytes({{"Word/Document.xml", "old"}, {"a.txt", "a"}});
  std::string out = dir.file("out.docx");
  ASSERT_EQ(rewrite(zip, "new", out), 0);
  EXPECT_EQ(fixture::read_entry(out, "Word/Document.xml"), "new");
}

TEST(Rewrite, MainPartNamedByRelationships) {
  fixture::TempDir dir;
  // There is no word/document.xml here at all; only the relationship whose type ends in
  // officeDocument leads to the part to replace.
  std::string zip = fixture::zip_bytes(
      {{"_rels/.rels", "<Relationships><Relationship Id=\"r\" Type=\"" + kOfficeRel +
                           "officeDocument\" Target=\"word/document2.xml\"/></Relationships>"},
       {"word/document2.xml", "old"}});
  std::string out = dir.file("out.docx");
  ASSERT_EQ(rewrite(zip, "new", out), 0) << docx_last_error();
  EXPECT_EQ(fixture::read_entry(out, "word/document2.xml"), "new");
}

TEST(Rewrite, FailuresNameTheirCauseAndWriteNothing) {
  fixture::TempDir dir;
  std::string out = dir.file("out.docx");
  std::string no_doc = fixture::zip_bytes({{"a.txt", "a"}});
  EXPECT_EQ(rewrite(no_doc, "new", out), -1);
  EXPECT_STREQ(docx_last_error(), "missing part in DOCX: word/document.xml");
  EXPECT_EQ(rewrite("garbage bytes that are not an archive", "new", out), -1);
  EXPECT_STREQ(docx_last_error(), "cannot re-open zip for rewrite");

  std::string zip = fixture::zip_bytes({{"word/document.xml", "old"}, {"word/styles.xml", std::string(500, 's')}});
  // The end record sits at the tail of the archive, hence the search from the back. The 4 bytes at
  // offset 16 in it give the start of the central directory.
  size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
  uint32_t cd;
  std::memcpy(&cd, zip.data() + eocd + 16, 4);
  // Corrupt the CRC of the second entry in both headers.
  size_t second_cd = zip.find(std::string("PK\x01\x02", 4), cd + 4);
  uint32_t local;
  std::memcpy(&local, zip.data() + second_cd + 42, 4);
  // The CRC lies at offset 16 of a central header and at 14 of a local one. Both get the same
  // change, so the headers still agree and the error can only come from checking the data. XOR
  // with a nonzero value is certain to alter the byte.
  zip[second_cd + 16] ^= 0x55;
  zip[local + 14] ^= 0x55;
  // The damaged entry is one that is merely copied, so copying has to check its data too, and the
  // message names that entry and not the document.
  EXPECT_EQ(rewrite(zip, "new", out), -1);
  EXPECT_STREQ(docx_last_error(), "failed extracting word/styles.xml");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Rewrite, OutputMayBeTheFileThePackageCameFrom) {
  fixture::TempDir dir;
  std::string path = dir.file("a.docx");
  fixture::write_docx(path, "old");
  std::string zip = fixture::read_file(path);
  ASSERT_EQ(rewrite(zip, "new", path), 0);
  EXPECT_EQ(fixture::read_entry(path, "word/document.xml"), "new");
}

TEST(FailedWrites, LeaveTheOutputPathAsItWas) {
  fixture::TempDir dir;
  const std::string doc = fixture::noise(1 << 20);
  std::string out = dir.file("a.docx");
  fixture::write_docx(out, "original");
  // Serves twice: as the contents the output must still have, and as the source package for the
  // failing rewrite.
  const std::string before = fixture::read_file(out);

  // A document of 1 MiB against a limit of 64 KiB makes the write fail partway. The lambda asks
  // whether the call succeeded, and the expected 1 stands for false.
  EXPECT_EQ(fixture::with_file_size_limit(64 << 10, [&] { return docx_zip_write_simple(out.c_str(), doc.data(), doc.size(), nullptr, 0) == 0; }), 1);
  EXPECT_EQ(fixture::read_file(out), before);
  EXPECT_EQ(fixture::with_file_size_limit(64 << 10, [&] { return rewrite(before, doc, out) == 0; }), 1);
  EXPECT_EQ(fixture::read_file(out), before);
  // No temporary file is left behind.
  size_t files = 0;
  // Only the original may remain; a temporary left by either failed call would raise the count to
  // 2.
  for (auto &e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST(FailedWrites, ReportTheFinalizeMessage) {
  fixture::TempDir dir;
  const std::string doc = fixture::noise(1 << 20);
  std::string out = dir.file("b.docx");
  // Here the lambda states the failure that is wanted, both -1 and the exact message, so the
  // expected value is 0, which stands for true. The message is read inside the lambda, straight
  // after the call that set it.
  EXPECT_EQ(fixture::with_file_size_limit(64 << 10, [&] {
              return docx_zip_write_simple(out.c_str(), doc.data(), doc.size(), nullptr, 0) == -1 &&
                     std::string(docx_last_error()) == "failed to finalize zip: " + out;
            }),
            0);
}

}  // namespace
