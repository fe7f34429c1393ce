// The fixed markup of the styled writer's package: the styles part, the
// list definitions, the footnote separators and the openings of the parts
// it builds. Style ids and names are Word's own built-in ones, so that
// Word, LibreOffice and python-docx recognise each style for what it is
// (a heading for the navigation pane, a list paragraph, a footnote).
#ifndef FENNWICK_STYLED_PARTS_H
#define FENNWICK_STYLED_PARTS_H

#include <string_view>

namespace fdx::styled {

#define FDX_XML_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
#define FDX_NS_W "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
#define FDX_NS_R "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
#define FDX_NS_REL "http://schemas.openxmlformats.org/package/2006/relationships"
#define FDX_REL_TYPE "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
// Every namespace a body or a footnote of ours can use: pictures need the
// drawing ones.
#define FDX_BODY_NAMESPACES                                                          \
  " xmlns:w=\"" FDX_NS_W "\" xmlns:r=\"" FDX_NS_R "\""                               \
  " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"" \
  " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""             \
  " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""

constexpr std::string_view kDocumentOpen = FDX_XML_DECL "<w:document" FDX_BODY_NAMESPACES "><w:body>";

// The text area of the section the document closes with: US Letter less
// one-inch margins, 6.5 inches across.
constexpr long kTextWidthTwips = 12240 - 2 * 1440;
constexpr long kEmuPerTwip = 635;
constexpr long kEmuPerPixel = 9525;  // at 96 pixels per inch
constexpr long kTextWidthEmu = kTextWidthTwips * kEmuPerTwip;

// One level of indentation for lists and quotes.
constexpr long kIndentStep = 720;
constexpr long kHanging = 360;

// Bullet lists share one abstract list of nine levels, its bullets
// stepping through three forms as Word's own do. Each ordered list gets an
// abstract list of its own, written by the walk with the one level the
// list uses (a list nested in it is a list of its own) and its start
// number as that level's start: a list that owns its definition starts
// where it says in every client, without relying on how each one reads
// start overrides. Numbers step through decimal, letters and roman
// numerals by level.
#define FDX_LVL(ilvl, text, left, font)                                                            \
  "<w:lvl w:ilvl=\"" #ilvl "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/>"                 \
  "<w:lvlText w:val=\"" text "\"/><w:lvlJc w:val=\"left\"/>"                                       \
  "<w:pPr><w:ind w:left=\"" #left "\" w:hanging=\"360\"/></w:pPr>"                                 \
  "<w:rPr><w:rFonts w:ascii=\"" font "\" w:hAnsi=\"" font "\" w:hint=\"default\"/></w:rPr></w:lvl>"

constexpr int kBulletList = 0;  // abstractNumId of bullet lists; ordered ones count from 1
constexpr int kListLevels = 9;

constexpr std::string_view kNumberingOpen =
    FDX_XML_DECL "<w:numbering xmlns:w=\"" FDX_NS_W "\">"
    "<w:abstractNum w:abstractNumId=\"0\"><w:nsid w:val=\"0F0D0C00\"/>"
    "<w:multiLevelType w:val=\"hybridMultilevel\"/>"
    FDX_LVL(0, "\xEF\x82\xB7", 720, "Symbol")
    FDX_LVL(1, "o", 1440, "Courier New")
    FDX_LVL(2, "\xEF\x82\xA7", 2160, "Wingdings")
    FDX_LVL(3, "\xEF\x82\xB7", 2880, "Symbol")
    FDX_LVL(4, "o", 3600, "Courier New")
    FDX_LVL(5, "\xEF\x82\xA7", 4320, "Wingdings")
    FDX_LVL(6, "\xEF\x82\xB7", 5040, "Symbol")
    FDX_LVL(7, "o", 5760, "Courier New")
    FDX_LVL(8, "\xEF\x82\xA7", 6480, "Wingdings")
    "</w:abstractNum>";

#undef FDX_LVL

// The number format of an ordered list's level.
constexpr std::string_view kOrderedFormats[3] = {"decimal", "lowerLetter", "lowerRoman"};

constexpr std::string_view kNumberingClose = "</w:numbering>";

// Word expects the two separator footnotes before any of the text's own;
// they take the ids 0 and 1, so the text's footnotes count from 2.
constexpr std::string_view kFootnotesOpen =
    FDX_XML_DECL "<w:footnotes" FDX_BODY_NAMESPACES ">"
    "<w:footnote w:type=\"separator\" w:id=\"0\"><w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
    "w:lineRule=\"auto\"/></w:pPr><w:r><w:separator/></w:r></w:p></w:footnote>"
    "<w:footnote w:type=\"continuationSeparator\" w:id=\"1\"><w:p><w:pPr><w:spacing w:after=\"0\" "
    "w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>";
constexpr std::string_view kFootnotesClose = "</w:footnotes>";
constexpr int kFirstFootnoteId = 2;

// The settings: without a compatibility mode Word opens the file as one
// of an older version ("Compatibility Mode"), and a document with
// footnotes names its separators there, as Word's own files do.
// Whole parts, so that each is one of the streams deflated when the
// library is built (prebuilt_parts.h).
#define FDX_SETTINGS_OPEN                                   \
  FDX_XML_DECL "<w:settings xmlns:w=\"" FDX_NS_W "\">" \
               "<w:defaultTabStop w:val=\"720\"/><w:characterSpacingControl w:val=\"doNotCompress\"/>"
#define FDX_SETTINGS_CLOSE                                                                                  \
  "<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" " \
  "w:val=\"15\"/></w:compat></w:settings>"
constexpr std::string_view kSettings = FDX_SETTINGS_OPEN FDX_SETTINGS_CLOSE;
constexpr std::string_view kSettingsWithFootnotes =
    FDX_SETTINGS_OPEN "<w:footnotePr><w:footnote w:id=\"0\"/><w:footnote w:id=\"1\"/></w:footnotePr>" FDX_SETTINGS_CLOSE;
#undef FDX_SETTINGS_OPEN
#undef FDX_SETTINGS_CLOSE

// The content types in pieces: the defaults (a picture's type goes after
// them), the overrides of the parts every package holds, of the list
// definitions and of the footnotes when written, and the properties'.
#define FDX_TYPE_MAIN "application/vnd.openxmlformats-officedocument.wordprocessingml."
#define FDX_TYPE_OVERRIDE(part, type) "<Override PartName=\"/" part "\" ContentType=\"" type "\"/>"
#define FDX_TYPES_OPEN                                                                                 \
  FDX_XML_DECL "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"           \
               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>" \
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
#define FDX_TYPES_BODY                                                  \
  FDX_TYPE_OVERRIDE("word/document.xml", FDX_TYPE_MAIN "document.main+xml") \
  FDX_TYPE_OVERRIDE("word/styles.xml", FDX_TYPE_MAIN "styles+xml")         \
  FDX_TYPE_OVERRIDE("word/settings.xml", FDX_TYPE_MAIN "settings+xml")
#define FDX_TYPES_NUMBERING FDX_TYPE_OVERRIDE("word/numbering.xml", FDX_TYPE_MAIN "numbering+xml")
#define FDX_TYPES_FOOTNOTES FDX_TYPE_OVERRIDE("word/footnotes.xml", FDX_TYPE_MAIN "footnotes+xml")
#define FDX_TYPES_CLOSE                                                                                    \
  FDX_TYPE_OVERRIDE("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml")     \
  FDX_TYPE_OVERRIDE("docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml") \
  "</Types>"
constexpr std::string_view kTypesOpen = FDX_TYPES_OPEN;
constexpr std::string_view kTypesBody = FDX_TYPES_BODY;
constexpr std::string_view kTypesNumbering = FDX_TYPES_NUMBERING;
constexpr std::string_view kTypesFootnotes = FDX_TYPES_FOOTNOTES;
constexpr std::string_view kTypesClose = FDX_TYPES_CLOSE;
// Whole, for a package without pictures, indexed by lists + 2 * footnotes:
// each is one of the streams deflated when the library is built.
#define FDX_TYPES_WHOLE(middle) FDX_TYPES_OPEN FDX_TYPES_BODY middle FDX_TYPES_CLOSE
constexpr std::string_view kContentTypes[4] = {
    FDX_TYPES_WHOLE(""),
    FDX_TYPES_WHOLE(FDX_TYPES_NUMBERING),
    FDX_TYPES_WHOLE(FDX_TYPES_FOOTNOTES),
    FDX_TYPES_WHOLE(FDX_TYPES_NUMBERING FDX_TYPES_FOOTNOTES),
};
#undef FDX_TYPES_WHOLE
#undef FDX_TYPES_CLOSE
#undef FDX_TYPES_FOOTNOTES
#undef FDX_TYPES_NUMBERING
#undef FDX_TYPES_BODY
#undef FDX_TYPES_OPEN
#undef FDX_TYPE_OVERRIDE
#undef FDX_TYPE_MAIN

#define FDX_PSTYLE(id, name, rest) \
  "<w:style w:type=\"paragraph\" w:styleId=\"" id "\"><w:name w:val=\"" name "\"/>" rest "</w:style>"
#define FDX_MONO "<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\" w:cs=\"Courier New\"/>"

// Outline levels count from 0 for Heading 1; the macro takes the level
// less one so the names stay readable.
#define FDX_HEADING_LVL(n, lvl, size, before)                                                          \
  FDX_PSTYLE("Heading" #n, "heading " #n,                                                              \
             "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/>"      \
             "<w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before=\"" #before           \
             "\" w:after=\"80\"/><w:outlineLvl w:val=\"" #lvl "\"/></w:pPr>"                           \
             "<w:rPr><w:b/><w:bCs/><w:color w:val=\"1F3864\"/><w:sz w:val=\"" #size                  \
             "\"/><w:szCs w:val=\"" #size "\"/></w:rPr>")

constexpr std::string_view kStyles =
    FDX_XML_DECL "<w:styles xmlns:w=\"" FDX_NS_W "\">"
    "<w:docDefaults><w:rPrDefault><w:rPr>"
    "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:eastAsia=\"Calibri\" w:cs=\"Calibri\"/>"
    "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"en-US\" w:eastAsia=\"en-US\" w:bidi=\"ar-SA\"/>"
    "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"259\" "
    "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
    "</w:style>"
    "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
    "<w:name w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/><w:unhideWhenUsed/>"
    "</w:style>"
    "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
    "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/><w:tblPr><w:tblInd w:w=\"0\" "
    "w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/>"
    "<w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr>"
    "</w:style>"
    "<w:style w:type=\"numbering\" w:default=\"1\" w:styleId=\"NoList\"><w:name w:val=\"No List\"/>"
    "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
    FDX_PSTYLE("Title", "Title",
               "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"10\"/><w:qFormat/>"
               "<w:pPr><w:spacing w:after=\"80\" w:line=\"240\" w:lineRule=\"auto\"/><w:contextualSpacing/>"
               "</w:pPr><w:rPr><w:spacing w:val=\"-10\"/><w:kern w:val=\"28\"/><w:sz w:val=\"56\"/>"
               "<w:szCs w:val=\"56\"/></w:rPr>")
    FDX_HEADING_LVL(1, 0, 32, 360)
    FDX_HEADING_LVL(2, 1, 28, 240)
    FDX_HEADING_LVL(3, 2, 26, 240)
    FDX_HEADING_LVL(4, 3, 24, 200)
    FDX_HEADING_LVL(5, 4, 22, 200)
    FDX_HEADING_LVL(6, 5, 22, 200)
    FDX_PSTYLE("Quote", "Quote",
               "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"29\"/><w:qFormat/>"
               "<w:pPr><w:pBdr><w:left w:val=\"single\" w:sz=\"18\" w:space=\"8\" w:color=\"A6A6A6\"/>"
               "</w:pBdr><w:ind w:left=\"720\" w:right=\"720\"/></w:pPr>"
               "<w:rPr><w:i/><w:iCs/><w:color w:val=\"404040\"/></w:rPr>")
    FDX_PSTYLE("HTMLPreformatted", "HTML Preformatted",
               "<w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/>"
               "<w:pPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F2F2\"/>"
               "<w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>"
               "<w:rPr>" FDX_MONO "<w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr>")
    "<w:style w:type=\"character\" w:styleId=\"HTMLCode\"><w:name w:val=\"HTML Code\"/>"
    "<w:basedOn w:val=\"DefaultParagraphFont\"/><w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/>"
    "<w:rPr>" FDX_MONO "<w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/>"
    "<w:basedOn w:val=\"DefaultParagraphFont\"/><w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/>"
    "<w:rPr><w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/></w:rPr></w:style>"
    FDX_PSTYLE("ListParagraph", "List Paragraph",
               "<w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"34\"/><w:qFormat/>"
               "<w:pPr><w:ind w:left=\"720\"/><w:contextualSpacing/></w:pPr>")
    FDX_PSTYLE("Caption", "caption",
               "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"35\"/>"
               "<w:unhideWhenUsed/><w:qFormat/><w:pPr><w:spacing w:after=\"200\" w:line=\"240\" "
               "w:lineRule=\"auto\"/></w:pPr><w:rPr><w:i/><w:iCs/><w:color w:val=\"44546A\"/>"
               "<w:sz w:val=\"18\"/><w:szCs w:val=\"18\"/></w:rPr>")
    "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/>"
    "<w:basedOn w:val=\"TableNormal\"/><w:uiPriority w:val=\"39\"/><w:pPr><w:spacing w:after=\"0\" "
    "w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:tblPr><w:tblBorders>"
    "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "</w:tblBorders></w:tblPr>"
    // The header row is bold through the style, not its runs, so that a
    // reader sees header cells, not emphasis.
    "<w:tblStylePr w:type=\"firstRow\"><w:rPr><w:b/><w:bCs/></w:rPr></w:tblStylePr></w:style>"
    FDX_PSTYLE("FootnoteText", "footnote text",
               "<w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/>"
               "<w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>"
               "<w:rPr><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr>")
    "<w:style w:type=\"character\" w:styleId=\"FootnoteReference\"><w:name w:val=\"footnote reference\"/>"
    "<w:basedOn w:val=\"DefaultParagraphFont\"/><w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/>"
    "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr></w:style>"
    "</w:styles>";

#undef FDX_PSTYLE
#undef FDX_HEADING_LVL
#undef FDX_MONO

}  // namespace fdx::styled

#endif
