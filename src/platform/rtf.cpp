/*
 * Converts between a list of text lines and RTF. RtfWrite emits a fixed header and escapes each
 * line into one paragraph. RtfRead skips a byte order mark and leading whitespace, checks for
 * "{\rtf" and hands the rest to Parser, which walks the bytes once: braces push and pop a
 * GroupState, control words go through Word, and text is routed by the current destination. Bytes
 * from \'xx escapes and raw 8-bit text collect in pending_ and are decoded with the current font's
 * code page, or the document's, before anything else is appended and at every group boundary.
 */
#include "platform/rtf.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

namespace platform {

QByteArray RtfWrite(const QStringList& lines) {
  QByteArray out(
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Segoe UI;}}\n"
      "\\viewkind4\\uc1\\pard\\f0\\fs17 ");
  for (const QString& line : lines) {
    for (const QChar ch : line) {
      const char16_t u = ch.unicode();
      if (u == u'\\' || u == u'{' || u == u'}') {
        out.append('\\').append(static_cast<char>(u));
      } else if (u == u'\t') {
        out.append("\\tab ");
      } else if (u >= 0x20 && u < 0x7F) {
        out.append(static_cast<char>(u));
      } else {
        // RTF parameters are signed 16-bit; surrogate halves go out one by one.
        out.append("\\u").append(QByteArray::number(static_cast<int16_t>(u))).append('?');
      }
    }
    // Every input line becomes one paragraph, empty ones included, and RtfRead reads an empty
    // paragraph back as an empty string.
    out.append("\\par\n");
  }
  out.append('}');
  return out;
}

namespace {

// Text is shown, FontTable only records font numbers and code pages, and Skip drops everything
// until its group closes.
enum class Dest : uint8_t { Text, FontTable, Skip };

struct GroupState {
  Dest dest = Dest::Text;
  int uc = 1;     // fallback characters after \uN
  int font = -1;  // -1: the document's default font
};

// Groups we never show: tables, metadata, pictures, page furniture.
bool IsSkippedDestination(std::string_view w) {
  static constexpr std::string_view kSkipped[] = {"aftncn",
                                                  "aftnsep",
                                                  "aftnsepc",
                                                  "annotation",
                                                  "atnauthor",
                                                  "atndate",
                                                  "atnicn",
                                                  "atnid",
                                                  "atnparent",
                                                  "atnref",
                                                  "atntime",
                                                  "author",
                                                  "bkmkend",
                                                  "bkmkstart",
                                                  "buptim",
                                                  "category",
                                                  "colorschememapping",
                                                  "colortbl",
                                                  "comment",
                                                  "company",
                                                  "creatim",
                                                  "datastore",
                                                  "doccomm",
                                                  "docvar",
                                                  "falt",
                                                  "fchars",
                                                  "filetbl",
                                                  "fldinst",
                                                  "footer",
                                                  "footerf",
                                                  "footerl",
                                                  "footerr",
                                                  "footnote",
                                                  "ftncn",
                                                  "ftnsep",
                                                  "ftnsepc",
                                                  "generator",
                                                  "header",
                                                  "headerf",
                                                  "headerl",
                                                  "headerr",
                                                  "hlinkbase",
                                                  "info",
                                                  "keywords",
                                                  "latentstyles",
                                                  "lchars",
                                                  "listoverridetable",
                                                  "listtable",
                                                  "manager",
                                                  "mmathPr",
                                                  "nonshppict",
                                                  "objdata",
                                                  "object",
                                                  "operator",
                                                  "pgdsctbl",
                                                  "pict",
                                                  "printim",
                                                  "private",
                                                  "revtbl",
                                                  "revtim",
                                                  "rsidtbl",
                                                  "shpinst",
                                                  "shppict",
                                                  "stylesheet",
                                                  "subject",
                                                  "tc",
                                                  "template",
                                                  "themedata",
                                                  "title",
                                                  "userprops",
                                                  "xe",
                                                  "xmlnstbl"};
  // The match is exact and case sensitive, so a control word switches its group to Skip only when
  // its whole name is in the list.
  return std::find(std::begin(kSkipped), std::end(kSkipped), w) != std::end(kSkipped);
}

// Code page of a font charset; 0 means "the document's ANSI code page".
int CharsetCodePage(int charset) {
  // Charsets not listed return 0, and the font then keeps following the document code page in
  // CurrentCodePage.
  switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;  // ANSI, default and symbol fonts follow \ansicpg
  }
}

// Builds the encoding name passed to DecodeCodePage: e.g. 1251 gives "WINDOWS-1251", 28595 gives
// "ISO-8859-5", and any number not matched, say 932, falls through to "CP932".
QByteArray CodePageName(int cp) {
  if (cp == 65001) return "UTF-8";
  if (cp >= 1250 && cp <= 1258) return "WINDOWS-" + QByteArray::number(cp);
  if (cp == 10000) return "MACINTOSH";
  if (cp == 1361) return "JOHAB";
  if (cp == 20866) return "KOI8-R";
  if (cp == 21866) return "KOI8-U";
  if (cp == 28605) return "ISO-8859-15";
  // Only 28591 to 28599 map by subtracting 28590; 28605 lies outside that range and is matched on
  // its own above.
  if (cp > 28590 && cp < 28600) return "ISO-8859-" + QByteArray::number(cp - 28590);
  return "CP" + QByteArray::number(cp);
}

// ASCII-only tests on unsigned bytes, independent of locale and of whether char is signed.
bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Run advances p_ to where reading stopped, so each Parser reads its bytes once.
class Parser {
 public:
  Parser(const char* begin, const char* end)
      : p_(reinterpret_cast<const unsigned char*>(begin)), end_(reinterpret_cast<const unsigned char*>(end)) {}

  QStringList Run();

 private:
  // Nesting past this depth is counted, not stored: garbage cannot make us allocate per brace.
  static constexpr size_t kMaxDepth = 256;

  void OpenGroup();
  bool CloseGroup();  // false once the outermost group has closed
  void ControlWord();
  void ControlSymbol(unsigned char c);
  void HexByte();
  void Word(std::string_view w, bool hasParam, int param);
  void Text(unsigned char c);
  void Emit(char16_t u);
  void EndLine();
  void Flush();
  int CurrentCodePage() const;

  // Bytes are read as unsigned char so 0x80 to 0xFF compare correctly with the ASCII checks and
  // reach pending_ unchanged.
  const unsigned char* p_;
  const unsigned char* end_;
  std::vector<GroupState> stack_;
  // Groups opened beyond kMaxDepth are only counted; their closes are consumed first, and a
  // destination or font set inside them is not restored at their close.
  size_t overflow_ = 0;
  GroupState cur_;
  int skip_ = 0;  // fallback characters still to drop after \uN
  // Used when the current font has no code page of its own; 1252 until \ansicpg, \mac, \pc or \pca
  // changes it, and it is not restored per group.
  int docCodePage_ = 1252;
  int defaultFont_ = -1;
  // The font whose table entry is being read; the ';' ending each entry resets it, so a later
  // \fcharset is not given to the previous font.
  int definingFont_ = -1;
  // Font number to code page, filled from \fcharset or \cpg in the font table; whichever comes
  // later for a font wins.
  std::map<int, int> fontCodePage_;
  QByteArray pending_;  // \'xx bytes, decoded together so multibyte code pages work
  QString line_;
  QStringList lines_;
};

// Reading stops at the end of the data or once the outermost group closes, so bytes after the
// document's last '}' are ignored.
QStringList Parser::Run() {
  bool open = true;
  while (open && p_ < end_) {
    const unsigned char c = *p_;
    if (c == '{') {
      ++p_;
      OpenGroup();
    } else if (c == '}') {
      ++p_;
      open = CloseGroup();
    } else if (c == '\\') {
      ++p_;
      // A lone backslash at the very end of the data is dropped.
      if (p_ == end_) break;
      if (IsAlpha(*p_)) {
        ControlWord();
      } else if (*p_ == '\'') {
        ++p_;
        HexByte();
      } else {
        // Any other byte after a backslash is a one-byte control symbol, such as \~ or \{.
        ControlSymbol(*p_++);
      }
    } else {
      ++p_;
      if (c == '\r' || c == '\n') continue;  // line breaks in the source mean nothing
      if (skip_ > 0) {
        --skip_;
        continue;
      }
      Text(c);
    }
  }
  // Text after the last \par becomes a final line only when it is not blank, so a document ending
  // in \par gains no empty line.
  Flush();
  bool blank = true;
  for (const QChar ch : line_) blank = blank && ch.isSpace();
  if (!blank) lines_.append(line_);
  return lines_;
}

void Parser::OpenGroup() {
  Flush();
  skip_ = 0;
  if (stack_.size() < kMaxDepth) {
    // cur_ keeps its values as the child's starting state; the copy on the stack is what
    // CloseGroup restores.
    stack_.push_back(cur_);
  } else {
    ++overflow_;
  }
}

// Overflowed groups were opened last, so they are closed first; a '}' with nothing on the stack
// also ends the run.
bool Parser::CloseGroup() {
  Flush();
  skip_ = 0;
  if (overflow_ > 0) {
    --overflow_;
    return true;
  }
  if (stack_.empty()) return false;
  cur_ = stack_.back();
  stack_.pop_back();
  // The pop that empties the stack closes the outermost "{\rtf" group, and Run stops.
  return !stack_.empty();
}

void Parser::ControlWord() {
  char name[33];
  size_t len = 0;
  while (p_ < end_ && IsAlpha(*p_)) {
    if (len < sizeof name - 1) name[len++] = static_cast<char>(*p_);
    ++p_;
  }
  bool hasParam = false;
  bool negative = false;
  int64_t value = 0;
  // A '-' is a sign only when a digit follows; otherwise it stays in the input and is read as
  // text.
  if (p_ < end_ && *p_ == '-' && p_ + 1 < end_ && IsDigit(p_[1])) {
    negative = true;
    ++p_;
  }
  while (p_ < end_ && IsDigit(*p_)) {
    hasParam = true;
    if (value < (int64_t{1} << 40)) value = value * 10 + (*p_ - '0');
    ++p_;
  }
  if (p_ < end_ && *p_ == ' ') ++p_;  // the delimiter belongs to the word
  if (negative) value = -value;
  const int param = static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
  Word(std::string_view(name, len), hasParam, param);
}

// Order matters: \bin is handled first because its bytes must be skipped even in a Skip group or
// during a fallback; the fallback count then consumes whole control words; a Skip group ignores
// everything else.
void Parser::Word(std::string_view w, bool hasParam, int param) {
  if (w == "bin") {
    // Raw bytes follow; they are never text, even when they look like braces.
    const int64_t n = hasParam ? std::max(param, 0) : 0;
    // The jump is clamped to the bytes left, so a huge or damaged count stops at the end of the
    // data.
    p_ += std::min<int64_t>(n, end_ - p_);
    return;
  }
  if (skip_ > 0) {
    --skip_;
    return;
  }
  if (cur_.dest == Dest::Skip) return;
  // Font entries nested inside the table start from this group's state and so are read as
  // FontTable too.
  if (w == "fonttbl") {
    cur_.dest = Dest::FontTable;
    return;
  }
  if (IsSkippedDestination(w)) {
    cur_.dest = Dest::Skip;
    return;
  }
  if (w == "uc") {
    // Clamped to 0 to 16 so a damaged value cannot swallow unbounded text; it lasts for this group
    // and those inside it.
    cur_.uc = std::clamp(param, 0, 16);
    return;
  }
  // Inside the font table only font numbers and code pages are recorded; everything else there is
  // dropped.
  if (cur_.dest == Dest::FontTable) {
    if (w == "f") {
      definingFont_ = param;
    } else if (w == "fcharset" && definingFont_ >= 0) {
      if (const int cp = CharsetCodePage(param); cp != 0) fontCodePage_[definingFont_] = cp;
    } else if (w == "cpg" && definingFont_ >= 0 && param > 0) {
      fontCodePage_[definingFont_] = param;
    }
    return;
  }

  // Table rows become lines and cells are separated by tabs, like \tab.
  if (w == "par" || w == "line" || w == "row") {
    EndLine();
  } else if (w == "tab" || w == "cell") {
    Emit(u'\t');
  } else if (w == "u") {
    if (!hasParam) return;
    // Negative parameters carry units above 0x7FFF, and masking maps e.g. -3 back to 0xFFFD; a
    // value out of range shows nothing but still sets the fallback count.
    if (param >= -32768 && param <= 65535) Emit(static_cast<char16_t>(param & 0xFFFF));
    skip_ = cur_.uc;
  } else if (w == "f") {
    // Pending bytes are flushed first so they decode with the font that was current when they were
    // read.
    Flush();
    cur_.font = param;
  } else if (w == "plain") {
    Flush();
    cur_.font = -1;
  } else if (w == "deff") {
    // \deff names the font used whenever no \f is in effect, including after \plain.
    defaultFont_ = param;
  } else if (w == "ansicpg") {
    // The flush keeps bytes read under the old code page from being decoded with the new one.
    Flush();
    if (param > 0) docCodePage_ = param;
  } else if (w == "ansi") {
    docCodePage_ = 1252;
  } else if (w == "mac") {
    docCodePage_ = 10000;
  } else if (w == "pc") {
    docCodePage_ = 437;
  } else if (w == "pca") {
    docCodePage_ = 850;
  } else if (w == "emdash") {
    Emit(u'\u2014');
  } else if (w == "endash") {
    Emit(u'\u2013');
  } else if (w == "bullet") {
    Emit(u'\u2022');
  } else if (w == "lquote") {
    Emit(u'\u2018');
  } else if (w == "rquote") {
    Emit(u'\u2019');
  } else if (w == "ldblquote") {
    Emit(u'\u201C');
  } else if (w == "rdblquote") {
    Emit(u'\u201D');
  } else if (w == "emspace") {
    Emit(u'\u2003');
  } else if (w == "enspace") {
    Emit(u'\u2002');
  } else if (w == "qmspace") {
    Emit(u'\u2005');
  }
}

void Parser::ControlSymbol(unsigned char c) {
  // \* is checked before the fallback count and the destination, so it marks the group as Skip in
  // any state.
  if (c == '*') {
    // "Ignore this group if you do not know it": we know none of these.
    cur_.dest = Dest::Skip;
    return;
  }
  if (skip_ > 0) {
    --skip_;
    return;
  }
  // Only Text groups show symbols; in the font table \{ and the like are dropped.
  if (cur_.dest != Dest::Text) return;
  switch (c) {
    case '\\':
    case '{':
    case '}': Emit(c); break;
    case '~': Emit(u'\u00A0'); break;
    case '_': Emit(u'\u2011'); break;
    case '\r':
    case '\n':
      EndLine();  // a backslash before a line break is \par
      break;
    default: break;  // \- (optional hyphen), \: and the like show nothing
  }
}

void Parser::HexByte() {
  auto hex = [](unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int value = 0;
  for (int i = 0; i < 2; ++i) {
    const int d = p_ < end_ ? hex(*p_) : -1;
    if (d < 0) return;  // a damaged escape shows nothing
    value = value * 16 + d;
    ++p_;
  }
  if (skip_ > 0) {
    --skip_;
    return;
  }
  // Bytes wait in pending_ rather than being decoded one by one, so a character spanning two bytes
  // in a multibyte code page decodes whole.
  if (cur_.dest == Dest::Text) pending_.append(static_cast<char>(value));
}

// In the font table, ';' ends the entry being defined, and font names and other text there are
// dropped; \r and \n never reach here.
void Parser::Text(unsigned char c) {
  if (cur_.dest != Dest::Text) {
    if (cur_.dest == Dest::FontTable && c == ';') definingFont_ = -1;
    return;
  }
  if (c >= 0x80) {
    pending_.append(static_cast<char>(c));  // 8-bit text written raw: same code page as \'xx
  } else if (c == '\t' || c >= 0x20) {
    Emit(c);
  }
}

// Flushing first keeps decoded \'xx text ahead of this character in the line.
void Parser::Emit(char16_t u) {
  if (cur_.dest != Dest::Text) return;
  Flush();
  line_.append(QChar(u));
}

// Appends even an empty line, so consecutive \par give empty lines.
void Parser::EndLine() {
  Flush();
  lines_.append(line_);
  line_.clear();
}

void Parser::Flush() {
  if (pending_.isEmpty()) return;
  // Decodes with the code page current at flush time, which every font change and group boundary
  // keeps equal to the one the bytes were read under.
  line_.append(DecodeCodePage(pending_, CodePageName(CurrentCodePage()).constData()));
  pending_.clear();
}

// E.g. with \deff0 and font 1 declared with \cpg1251, text under \f1 decodes as "WINDOWS-1251",
// while text under \f0 or \plain uses docCodePage_ unless font 0 has its own entry.
int Parser::CurrentCodePage() const {
  const int font = cur_.font >= 0 ? cur_.font : defaultFont_;
  const auto it = fontCodePage_.find(font);
  return it != fontCodePage_.end() ? it->second : docCodePage_;
}

}  // namespace

// Only the prefix decides; anything passing it is parsed and returns true, even when no lines
// result.
bool RtfRead(const QByteArray& data, QStringList* lines) {
  const char* begin = data.constData();
  const char* end = begin + data.size();
  // A leading UTF-8 byte order mark and whitespace are skipped before the "{\rtf" check.
  if (end - begin >= 3 && std::string_view(begin, 3) == "\xEF\xBB\xBF") begin += 3;
  while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\r' || *begin == '\n')) ++begin;
  if (end - begin < 5 || std::string_view(begin, 5) != "{\\rtf") return false;
  Parser parser(begin, end);
  QStringList result = parser.Run();
  // lines may be null to only test whether the data is RTF; the document is still parsed then.
  if (lines) *lines = std::move(result);
  return true;
}

}  // namespace platform
