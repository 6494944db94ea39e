/*
 * Parses script text in one pass of recursive descent into roots, each with a tree of entries.
 * next() cuts the token at at_ and makes its replacements; run() reads the root blocks, entries()
 * calls itself for nested ones, and data() reads a typed value. Token limits are found before
 * replacements are made, so a replaced text cannot add braces, quotes or entries. The first
 * failure stays in status_, stops the loops and empties the returned roots.
 */
#include "registry_script_parse.h"

namespace com {
namespace {

// Only A to Z are folded, so matching does not depend on the user's locale.
wchar_t asciiLower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool isSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

bool equalsIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// End is what next() returns once the text is used up. After a failure a token may be half filled,
// so check failed() before relying on it.
struct Token {
  enum class Kind { End, Open, Close, Equals, Quoted, Word };
  Kind kind = Kind::End;
  std::wstring text;      // after replacements
  bool replaced = false;  // a replacement went into the text
};

class Parser {
 public:
  Parser(std::wstring_view script, std::span<const ScriptReplacement> replacements)
      : script_(script), replacements_(replacements) {}

  ScriptParseResult run() {
    ScriptParseResult result;
    if (script_.size() > kMaxScriptLength) {
      result.status = ScriptParseStatus::TooLarge;
      return result;
    }
    for (;;) {
      Token root = next();
      if (failed()) break;
      if (root.kind == Token::Kind::End) break;
      ScriptRoot block{};
      if (root.kind != Token::Kind::Word || !rootKey(root.text, &block.key)) {
        fail(ScriptParseStatus::Malformed);
        break;
      }
      if (next().kind != Token::Kind::Open) {
        fail(ScriptParseStatus::Malformed);
        break;
      }
      // When entries() returns false it has already recorded the failure, so the loop can just
      // stop.
      if (!entries(&block.entries, 1)) break;
      result.roots.push_back(std::move(block));
    }
    result.status = status_;
    // The offset is where reading stopped, which can lie past the token that caused a failure.
    result.offset = at_;
    if (status_ != ScriptParseStatus::Ok) result.roots.clear();
    return result;
  }

 private:
  bool failed() const { return status_ != ScriptParseStatus::Ok; }
  void fail(ScriptParseStatus status) {
    // Later calls do not overwrite the first status, so callers may report Malformed again after a
    // deeper failure.
    if (!failed()) status_ = status;
  }

  static bool rootKey(const std::wstring& name, ScriptRootKey* key) {
    static const struct {
      const wchar_t* name;
      ScriptRootKey key;
    } kRoots[] = {
        {L"HKCR", ScriptRootKey::ClassesRoot},
        {L"HKEY_CLASSES_ROOT", ScriptRootKey::ClassesRoot},
        {L"HKCU", ScriptRootKey::CurrentUser},
        {L"HKEY_CURRENT_USER", ScriptRootKey::CurrentUser},
        {L"HKLM", ScriptRootKey::LocalMachine},
        {L"HKEY_LOCAL_MACHINE", ScriptRootKey::LocalMachine},
        {L"HKU", ScriptRootKey::Users},
        {L"HKEY_USERS", ScriptRootKey::Users},
        {L"HKCC", ScriptRootKey::CurrentConfig},
        {L"HKEY_CURRENT_CONFIG", ScriptRootKey::CurrentConfig},
    };
    for (const auto& r : kRoots) {
      if (equalsIgnoringCase(name, r.name)) {
        *key = r.key;
        return true;
      }
    }
    return false;
  }

  // Appends `raw` to `out` with its %NAME% replacements made.
  void replaceInto(std::wstring_view raw, Token* out) {
    // Percent signs work in pairs. For "a%V%b" with V = "x", percent is 1, close is 3, the name is
    // "V", and reading resumes at 4, giving "axb".
    size_t i = 0;
    while (i < raw.size() && !failed()) {
      size_t percent = raw.find(L'%', i);
      if (percent == std::wstring_view::npos) {
        out->text.append(raw.substr(i));
        return;
      }
      out->text.append(raw.substr(i, percent - i));
      size_t close = raw.find(L'%', percent + 1);
      if (close == std::wstring_view::npos) {
        fail(ScriptParseStatus::Malformed);
        return;
      }
      std::wstring_view name = raw.substr(percent + 1, close - percent - 1);
      // "%%" stands for one percent sign and does not mark the token as replaced.
      if (name.empty()) {
        out->text.push_back(L'%');
      } else {
        const ScriptReplacement* found = nullptr;
        for (const ScriptReplacement& r : replacements_) {
          // The first matching name wins when names repeat, and entries with a null name are
          // passed over.
          if (r.name && equalsIgnoringCase(name, r.name)) {
            found = &r;
            break;
          }
        }
        if (!found) {
          fail(ScriptParseStatus::Malformed);
          return;
        }
        // A null value inserts nothing but still marks the token, so acceptName() can refuse a
        // name that became empty.
        out->text.append(found->value ? found->value : L"");
        out->replaced = true;
      }
      // Reading goes on after the closing percent sign, so percent signs inside an inserted value
      // are not expanded again.
      i = close + 1;
    }
  }

  Token next() {
    Token token;
    while (at_ < script_.size() && isSpace(script_[at_])) ++at_;
    if (at_ >= script_.size()) return token;
    const wchar_t c = script_[at_];
    // These two count only at the start of a token. An unquoted word runs to the next space, so
    // "a=b" is a single word.
    if (c == L'}' || c == L'=') {
      ++at_;
      token.kind = c == L'}' ? Token::Kind::Close : Token::Kind::Equals;
      return token;
    }
    if (c == L'\'') {
      // A quoted text ends at a lone apostrophe; two in a row stand for one.
      token.kind = Token::Kind::Quoted;
      std::wstring raw;
      for (++at_;; ++at_) {
        if (at_ >= script_.size()) {
          fail(ScriptParseStatus::Malformed);
          return token;
        }
        if (script_[at_] == L'\'') {
          // For 'it''s' the pair adds one apostrophe to raw; this step and the loop's own step
          // move past both, giving "it's".
          if (at_ + 1 < script_.size() && script_[at_ + 1] == L'\'') {
            raw.push_back(L'\'');
            ++at_;
            continue;
          }
          ++at_;
          break;
        }
        raw.push_back(script_[at_]);
      }
      // The closing apostrophe has been found by now, so one inside a replaced value cannot end
      // the text early.
      replaceInto(raw, &token);
      return token;
    }
    const size_t start = at_;
    while (at_ < script_.size() && !isSpace(script_[at_])) ++at_;
    std::wstring_view word = script_.substr(start, at_ - start);
    // An opening brace must stand alone: "{AB}" is a word and can name a key. The test uses the
    // text before replacement, so a value of "{" opens no block.
    if (word == L"{") {
      token.kind = Token::Kind::Open;
      return token;
    }
    token.kind = Token::Kind::Word;
    replaceInto(word, &token);
    return token;
  }

  static bool isName(const Token& t) {
    return t.kind == Token::Kind::Word || t.kind == Token::Kind::Quoted;
  }

  // A name a key or value can have: a replaced text must not lead into other keys.
  bool acceptName(const Token& t, bool isValue) {
    if (!isName(t)) {
      fail(ScriptParseStatus::Malformed);
      return false;
    }
    // An empty value name would address the key's default value, and a backslash in a key name
    // would reach a deeper key. Value names may hold backslashes, as may key names the script
    // spells out itself.
    if (t.replaced && (t.text.empty() || (!isValue && t.text.find(L'\\') != std::wstring::npos))) {
      fail(ScriptParseStatus::RefusedReplacement);
      return false;
    }
    // A quoted empty name is accepted for a value, where it means the default value, but a key
    // needs a name.
    if (!isValue && t.text.empty()) {
      fail(ScriptParseStatus::Malformed);
      return false;
    }
    return true;
  }

  bool data(ScriptEntry* entry) {
    Token type = next();
    Token value = next();
    // The type must be a single unquoted letter, while the value may be quoted or not.
    if (failed() || type.kind != Token::Kind::Word || type.text.size() != 1 || !isName(value)) {
      fail(ScriptParseStatus::Malformed);
      return false;
    }
    switch (asciiLower(type.text[0])) {
      case L's':
        entry->type = ScriptEntry::Type::Text;
        entry->text = std::move(value.text);
        return true;
      case L'd':
        entry->type = ScriptEntry::Type::Number;
        return number(value.text, &entry->number);
      case L'b':
        entry->type = ScriptEntry::Type::Bytes;
        return bytes(value.text, &entry->bytes);
      default:
        fail(ScriptParseStatus::Malformed);
        return false;
    }
  }

  // Decimal, or hexadecimal after 0x; 32 bits.
  bool number(const std::wstring& text, uint32_t* out) {
    std::wstring_view digits = text;
    int base = 10;
    // "0x1F" drops its prefix and gives 1 * 16 + 15 = 31. A bare "0x" is too short to count as a
    // prefix and then fails on the x as a decimal digit.
    if (digits.size() > 2 && digits[0] == L'0' && (digits[1] == L'x' || digits[1] == L'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    uint64_t value = 0;
    for (wchar_t c : digits) {
      // 99 exceeds both bases, so other characters fail the test below; "a" gives 10, which fails
      // in decimal only.
      int d = c >= L'0' && c <= L'9'   ? c - L'0'
              : c >= L'a' && c <= L'f' ? c - L'a' + 10
              : c >= L'A' && c <= L'F' ? c - L'A' + 10
                                       : 99;
      if (d >= base) {
        fail(ScriptParseStatus::Malformed);
        return false;
      }
      value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
      // Testing after each digit keeps value within 32 bits before the next multiplication, so the
      // 64-bit arithmetic cannot wrap.
      if (value > 0xFFFFFFFFu) {
        fail(ScriptParseStatus::Malformed);
        return false;
      }
    }
    // Without this test an empty text would pass as 0.
    if (digits.empty()) {
      fail(ScriptParseStatus::Malformed);
      return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
  }

  bool bytes(const std::wstring& text, std::vector<uint8_t>* out) {
    auto nibble = [](wchar_t c) {
      return c >= L'0' && c <= L'9'   ? c - L'0'
             : c >= L'a' && c <= L'f' ? c - L'a' + 10
             : c >= L'A' && c <= L'F' ? c - L'A' + 10
                                      : -1;
    };
    // An even length also keeps text[i + 1] in range below. "0aFF" gives the bytes 10 and 255, and
    // an empty text gives none.
    if (text.size() % 2 != 0) {
      fail(ScriptParseStatus::Malformed);
      return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
      int high = nibble(text[i]), low = nibble(text[i + 1]);
      if (high < 0 || low < 0) {
        fail(ScriptParseStatus::Malformed);
        return false;
      }
      out->push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
  }

  // The entries of a block up to its closing brace.
  bool entries(std::vector<ScriptEntry>* out, int depth) {
    // Root blocks have depth 1. The limit bounds the recursion here and in code that walks the
    // finished tree.
    if (depth > kMaxScriptDepth) {
      fail(ScriptParseStatus::TooLarge);
      return false;
    }
    // t is the one token of lookahead: each turn of the loop must leave it on the first token
    // after the entry just read.
    Token t = next();
    while (!failed()) {
      if (t.kind == Token::Kind::Close) return true;
      ScriptEntry entry;
      // Modifiers are the script's own words; a replaced text is always a name.
      if (t.kind == Token::Kind::Word && !t.replaced) {
        if (equalsIgnoringCase(t.text, L"NoRemove")) entry.kind = ScriptEntry::Kind::NoRemoveKey;
        if (equalsIgnoringCase(t.text, L"ForceRemove"))
          entry.kind = ScriptEntry::Kind::ForceRemoveKey;
        if (equalsIgnoringCase(t.text, L"Delete")) entry.kind = ScriptEntry::Kind::DeleteKey;
        if (equalsIgnoringCase(t.text, L"val")) entry.kind = ScriptEntry::Kind::Value;
        // Kind::Key means no modifier was found and t is already the name. A quoted 'Delete' is
        // not a modifier, so it can name a key.
        if (entry.kind != ScriptEntry::Kind::Key) t = next();
      }
      const bool isValue = entry.kind == ScriptEntry::Kind::Value;
      // A missing closing brace ends here too, since an End token is not a name.
      if (failed() || !acceptName(t, isValue)) return false;
      entry.name = std::move(t.text);
      t = next();
      // A Delete entry takes neither data nor a block; a brace after it is read as the next
      // entry's name and fails.
      if (entry.kind == ScriptEntry::Kind::DeleteKey) {
        out->push_back(std::move(entry));
        continue;
      }
      if (t.kind == Token::Kind::Equals) {
        if (!data(&entry)) return false;
        t = next();
      } else if (isValue) {
        fail(ScriptParseStatus::Malformed);
        return false;
      }
      if (!isValue && t.kind == Token::Kind::Open) {
        if (!entries(&entry.children, depth + 1)) return false;
        t = next();
      }
      out->push_back(std::move(entry));
    }
    return false;
  }

  std::wstring_view script_;
  std::span<const ScriptReplacement> replacements_;
  size_t at_ = 0;
  ScriptParseStatus status_ = ScriptParseStatus::Ok;
};

}  // namespace

// The entries own their strings, so the script and the replacements need to live only until this
// returns.
ScriptParseResult parseRegistryScript(std::wstring_view script,
                                      std::span<const ScriptReplacement> replacements) {
  return Parser(script, replacements).run();
}

}  // namespace com
