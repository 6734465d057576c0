#include "platform/win32/registrar.h"

#include <cwchar>
#include <cwctype>

namespace vumara::win32 {
namespace {

class Parser {
 public:
  Parser(const std::wstring& text, const std::vector<RegistryReplacement>& replacements)
      : text_(text), replacements_(replacements) {}

  // Appends each root as soon as its braces close, so after a failure `roots` can hold the roots
  // parsed before it.
  bool ParseAll(std::vector<RegistryRoot>* roots) {
    for (;;) {
      Token t;
      if (!Next(&t)) return false;
      if (t.kind == Token::kEnd) return true;
      if (t.kind != Token::kWord) return false;
      RegistryRoot root;
      root.hive = Hive(t.text);
      if (root.hive == nullptr || !Expect(Token::kOpen) || !ParseKeys(&root.keys)) return false;
      roots->push_back(std::move(root));
    }
  }

 private:
  // `text` has its replacements already made and is filled only for words and quoted strings. The
  // two kinds stay apart because flags and `val` count only as bare words: a quoted 'NoRemove' is
  // an ordinary key name.
  struct Token {
    enum Kind { kEnd, kWord, kQuoted, kOpen, kClose, kEquals } kind = kEnd;
    std::wstring text;
  };

  // The comparison is exact, so a root in lower case is unknown and fails the parse.
  static HKEY Hive(const std::wstring& name) {
    if (name == L"HKCR" || name == L"HKEY_CLASSES_ROOT") return HKEY_CLASSES_ROOT;
    if (name == L"HKCU" || name == L"HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
    if (name == L"HKLM" || name == L"HKEY_LOCAL_MACHINE") return HKEY_LOCAL_MACHINE;
    if (name == L"HKU" || name == L"HKEY_USERS") return HKEY_USERS;
    return nullptr;
  }

  // Replaces %NAME% in a token; false for a name nobody gave a value.
  bool Substitute(const std::wstring& raw, std::wstring* out) const {
    out->clear();
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != L'%') {
        out->push_back(raw[i]);
        continue;
      }
      const size_t end = raw.find(L'%', i + 1);
      if (end == std::wstring::npos) return false;
      const std::wstring name = raw.substr(i + 1, end - i - 1);
      if (name.empty()) {
        out->push_back(L'%');
      } else {
        bool found = false;
        // The first match wins, ignoring case. The value is appended as it stands and not scanned
        // again, so a percent sign inside it is plain text.
        for (const RegistryReplacement& r : replacements_) {
          if (_wcsicmp(r.name.c_str(), name.c_str()) == 0) {
            out->append(r.value);
            found = true;
            break;
          }
        }
        if (!found) return false;
      }
      // Continues after the closing percent sign. In `a%NAME%b`, i is 1 and end is 6; the loop's
      // increment then moves to `b` at 7.
      i = end;
    }
    return true;
  }

  bool Next(Token* t) {
    if (peeked_) {
      *t = std::move(peek_);
      peeked_ = false;
      return true;
    }
    while (pos_ < text_.size() && std::iswspace(text_[pos_])) ++pos_;
    t->text.clear();
    if (pos_ >= text_.size()) {
      t->kind = Token::kEnd;
      return true;
    }
    const wchar_t c = text_[pos_];
    if (c == L'{' || c == L'}' || c == L'=') {
      t->kind = c == L'{' ? Token::kOpen : c == L'}' ? Token::kClose : Token::kEquals;
      ++pos_;
      return true;
    }
    std::wstring raw;
    if (c == L'\'') {
      t->kind = Token::kQuoted;
      if (!ReadQuoted(&raw)) return false;
    } else {
      t->kind = Token::kWord;
      ReadWord(&raw);
    }
    return Substitute(raw, &t->text);
  }

  // The text between the quotes at pos_, a doubled quote standing for one;
  // false when the closing quote is missing.
  bool ReadQuoted(std::wstring* raw) {
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) return false;
      if (text_[pos_] == L'\'') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == L'\'') {
          raw->push_back(L'\'');
          pos_ += 2;
          continue;
        }
        ++pos_;
        return true;
      }
      raw->push_back(text_[pos_++]);
    }
  }

  // The word at pos_: up to a space, a brace, an equals sign or a quote.
  void ReadWord(std::wstring* raw) {
    while (pos_ < text_.size() && !std::iswspace(text_[pos_]) && text_[pos_] != L'{' && text_[pos_] != L'}' &&
           text_[pos_] != L'=' && text_[pos_] != L'\'') {
      raw->push_back(text_[pos_++]);
    }
  }

  // Leaves the token in place for the following Next, which hands it out before reading more text.
  bool Peek(Token* t) {
    if (!peeked_) {
      if (!Next(&peek_)) return false;
      peeked_ = true;
    }
    *t = peek_;
    return true;
  }

  bool Expect(Token::Kind kind) {
    Token t;
    return Next(&t) && t.kind == kind;
  }

  static bool IsName(const Token& t) { return t.kind == Token::kWord || t.kind == Token::kQuoted; }

  // `= s 'text'` or `= d 'number'`, the equals sign already taken.
  bool ParseTypedValue(RegistryValue* value) {
    Token type;
    Token data;
    if (!Next(&type) || type.kind != Token::kWord || !Next(&data) || !IsName(data)) return false;
    if (type.text == L"s" || type.text == L"S") {
      value->type = L's';
      value->text = data.text;
      return true;
    }
    if (type.text == L"d" || type.text == L"D") {
      value->type = L'd';
      wchar_t* end = nullptr;
      // Base 0 takes the notation from the prefix: 0x10 is 16, 010 is 8, 10 is ten. The check on
      // `end` refuses trailing characters, as in 12x.
      const unsigned long n = std::wcstoul(data.text.c_str(), &end, 0);
      if (data.text.empty() || end == nullptr || *end != L'\0') return false;
      value->number = static_cast<DWORD>(n);
      return true;
    }
    return false;
  }

  // The keys of a root, up to its closing brace.
  bool ParseKeys(std::vector<RegistryKey>* keys) {
    for (;;) {
      Token t;
      if (!Next(&t)) return false;
      if (t.kind == Token::kClose) return true;
      if (t.kind == Token::kWord && t.text == L"val") return false;  // a value outside any key
      RegistryKey key;
      if (!ParseKey(t, &key)) return false;
      keys->push_back(std::move(key));
    }
  }

  // One key entry whose first token is `t`: an optional flag, the name, an
  // optional default value and an optional body.
  bool ParseKey(Token t, RegistryKey* key) {
    // This also ends the parse when a closing brace is missing, since kEnd is not a name.
    if (!IsName(t)) return false;
    if (t.kind == Token::kWord && (t.text == L"NoRemove" || t.text == L"ForceRemove" || t.text == L"Delete")) {
      key->flag = t.text == L"NoRemove"      ? RegistryKey::Flag::kNoRemove
                  : t.text == L"ForceRemove" ? RegistryKey::Flag::kForceRemove
                                             : RegistryKey::Flag::kDelete;
      if (!Next(&t) || !IsName(t)) return false;
    }
    // An empty name would address the parent key itself, and a backslash would reach several
    // levels down in one entry, past the flags and cleanup that work per key.
    if (t.text.empty() || t.text.find(L'\\') != std::wstring::npos) return false;
    key->name = t.text;
    return ParseKeyRest(key);
  }

  bool ParseKeyRest(RegistryKey* key) {
    Token t;
    if (!Peek(&t)) return false;
    if (t.kind == Token::kEquals) {
      Next(&t);
      RegistryValue value;
      if (!ParseTypedValue(&value)) return false;
      key->values.push_back(std::move(value));
      // The equals sign and value are consumed, so look again to see whether a body follows.
      if (!Peek(&t)) return false;
    }
    // Without a body, the token seen belongs to the next entry or closes the parent. It stays
    // peeked for the caller.
    if (t.kind != Token::kOpen) return true;
    Next(&t);
    for (;;) {
      if (!Peek(&t)) return false;
      if (t.kind == Token::kClose) {
        Next(&t);
        return true;
      }
      if (t.kind == Token::kWord && t.text == L"val") {
        Next(&t);
        RegistryValue value;
        Token name;
        if (!Next(&name) || !IsName(name) || !Expect(Token::kEquals) || !ParseTypedValue(&value)) return false;
        value.name = name.text;
        key->values.push_back(std::move(value));
        continue;
      }
      Next(&t);
      RegistryKey sub;
      if (!ParseKey(t, &sub)) return false;
      key->subkeys.push_back(std::move(sub));
    }
  }

  const std::wstring& text_;
  const std::vector<RegistryReplacement>& replacements_;
  size_t pos_ = 0;
  // Meaningful only while `peeked_` is true; Next moves the content out.
  Token peek_;
  bool peeked_ = false;
};

HRESULT FromWin32(LONG error) { return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error); }

bool Missing(LONG error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Remembers the first failure and ignores later ones. The call passed as `hr` has run by then,
// which is how the work continues after an error.
void Keep(HRESULT* first, HRESULT hr) {
  if (SUCCEEDED(*first) && FAILED(hr)) *first = hr;
}

HRESULT SetValue(HKEY key, const RegistryValue& v) {
  const wchar_t* name = v.name.empty() ? nullptr : v.name.c_str();
  if (v.type == L'd') {
    return FromWin32(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number), sizeof(DWORD)));
  }
  // REG_SZ data is sized in bytes with its terminator: "ab" takes (2 + 1) * 2 = 6.
  const DWORD bytes = static_cast<DWORD>((v.text.size() + 1) * sizeof(wchar_t));
  return FromWin32(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()), bytes));
}

// The key is created or opened before its contents, because values and subkeys are written through
// its handle.
HRESULT Register(HKEY parent, const RegistryKey& k) {
  if (k.flag == RegistryKey::Flag::kDelete) {
    const LONG error = RegDeleteTreeW(parent, k.name.c_str());
    if (error == ERROR_SUCCESS || Missing(error)) RegDeleteKeyW(parent, k.name.c_str());
    // A key that was not there already has the wanted state.
    return Missing(error) ? S_OK : FromWin32(error);
  }
  if (k.flag == RegistryKey::Flag::kForceRemove) {
    const LONG error = RegDeleteTreeW(parent, k.name.c_str());
    if (error == ERROR_SUCCESS) RegDeleteKeyW(parent, k.name.c_str());
  }
  HKEY key = nullptr;
  const LONG error =
      RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  if (error != ERROR_SUCCESS) return FromWin32(error);
  HRESULT first = S_OK;
  for (const RegistryValue& v : k.values) Keep(&first, SetValue(key, v));
  for (const RegistryKey& sub : k.subkeys) Keep(&first, Register(key, sub));
  RegCloseKey(key);
  return first;
}

HRESULT DeleteWhole(HKEY parent, const std::wstring& name) {
  LONG error = RegDeleteTreeW(parent, name.c_str());
  if (Missing(error)) return S_OK;
  // The tree delete may have taken the key along; the missing-key result from this call then
  // counts as success below.
  if (error == ERROR_SUCCESS) error = RegDeleteKeyW(parent, name.c_str());
  return Missing(error) ? S_OK : FromWin32(error);
}

// Works from the leaves up: subkeys named by the script go first, then this key is judged by what
// is left.
HRESULT Unregister(HKEY parent, const RegistryKey& k) {
  if (k.flag == RegistryKey::Flag::kDelete) return S_OK;
  if (k.flag == RegistryKey::Flag::kForceRemove) return DeleteWhole(parent, k.name);
  HKEY key = nullptr;
  LONG error = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_READ | KEY_WRITE, &key);
  if (Missing(error)) return S_OK;
  if (error != ERROR_SUCCESS) return FromWin32(error);
  HRESULT first = S_OK;
  for (const RegistryKey& sub : k.subkeys) Keep(&first, Unregister(key, sub));
  DWORD subkeys = 0;
  // Counted only after the recursion, so what remains includes subkeys the script does not name,
  // such as those added by other software. One of them is enough to keep this key.
  error = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr);
  // Only a kept key needs its values deleted one by one; otherwise they go together with the key.
  if (k.flag == RegistryKey::Flag::kNoRemove) {
    for (const RegistryValue& v : k.values) {
      if (v.name.empty()) continue;  // a kept key keeps its default value
      const LONG e = RegDeleteValueW(key, v.name.c_str());
      if (!Missing(e)) Keep(&first, FromWin32(e));
    }
  }
  RegCloseKey(key);
  if (k.flag == RegistryKey::Flag::kNoRemove) return first;
  if (error == ERROR_SUCCESS && subkeys == 0) {
    const LONG e = RegDeleteKeyW(parent, k.name.c_str());
    if (!Missing(e)) Keep(&first, FromWin32(e));
  }
  return first;
}

}  // namespace

HRESULT ParseRegistryScript(const std::wstring& script, const std::vector<RegistryReplacement>& replacements,
                            std::vector<RegistryRoot>* roots) {
  if (roots == nullptr) return E_POINTER;
  // Parsed into a local, so the caller's tree is unchanged when the script is rejected.
  std::vector<RegistryRoot> parsed;
  Parser parser(script, replacements);
  if (!parser.ParseAll(&parsed)) return E_INVALIDARG;
  *roots = std::move(parsed);
  return S_OK;
}

HRESULT ApplyRegistryScript(const std::vector<RegistryRoot>& roots, bool registering, HKEY redirect) {
  HRESULT first = S_OK;
  for (const RegistryRoot& root : roots) {
    HKEY hive = redirect != nullptr ? redirect : root.hive;
    for (const RegistryKey& key : root.keys) Keep(&first, registering ? Register(hive, key) : Unregister(hive, key));
  }
  return first;
}

HRESULT LoadRegistryScript(HINSTANCE module, UINT id, std::wstring* script) {
  if (script == nullptr) return E_POINTER;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
  if (found == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  const char* bytes = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (bytes == nullptr || size == 0) return E_FAIL;
  // The first call only measures, the second converts. Because the size is passed explicitly, the
  // resource needs no terminator and the length counts none beyond the data.
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), nullptr, 0);
  if (length <= 0) return E_FAIL;
  script->assign(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), script->data(), length);
  // Resource data may be padded with zeros; they are not part of the text.
  while (!script->empty() && script->back() == L'\0') script->pop_back();
  return S_OK;
}

}  // namespace vumara::win32
