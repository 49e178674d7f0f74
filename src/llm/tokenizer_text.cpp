// UTF-8 helpers, character classes, the byte-level alphabet and the normalizers.
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <nlohmann/json.hpp>

#include "llm/tokenizer_parts.h"
#include "util/utf8.h"

namespace voxalune::llm::detail {

// Reads the code point at i and moves i on by the length utf8::step reports, so that repeated
// calls walk the string from one code point to the next.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const utf8::Step step = utf8::step(s, i);
  i += step.length;
  return step.code;
}

bool is_whitespace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// Takes the Unicode categories Nd, Nl and No, so "5", the Roman numeral U+2167 and "½" count
// alike.
bool is_numeric(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Wider than letters and digits: combining marks, connector punctuation such as "_" and the two
// join controls count too. "½" does not, being a number that is neither alphabetic nor a decimal
// digit.
bool is_word_char(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  const auto mask = U_GET_GC_MASK(cp);
  return u_isUAlphabetic(cp) || (mask & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 ||
         u_hasBinaryProperty(cp, UCHAR_JOIN_CONTROL);
}

namespace {

// A two-way map between the 256 byte values and visible characters. 188 bytes stand for
// themselves; the other 68 take 0x100 upwards in byte order, so the last one, 0xAD, gets 0x143.
// The space 0x20 comes after 32 such bytes and becomes 0x120.
struct ByteLevelAlphabet {
  std::array<std::string, 256> chars;
  std::array<std::int16_t, 0x144> bytes;  // code point → byte; every mapped code point is below 0x144

  ByteLevelAlphabet() {
    // -1 marks code points that stand for no byte, such as 0x20 itself, whose byte is written as
    // 0x120.
    bytes.fill(-1);
    int extra = 0;
    for (int b = 0; b < 256; ++b) {
      const bool printable = (b >= 0x21 && b <= 0x7E) || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
      const char32_t cp = printable ? static_cast<char32_t>(b) : static_cast<char32_t>(0x100 + extra++);
      utf8::append(chars[b], cp);
      bytes[cp] = static_cast<std::int16_t>(b);
    }
  }
};

const ByteLevelAlphabet& alphabet() {
  // Built on the first call and shared from then on; the language makes this initialization
  // thread-safe.
  static const ByteLevelAlphabet instance;
  return instance;
}

}  // namespace

const std::array<std::string, 256>& byte_level_chars() { return alphabet().chars; }

int byte_level_byte(char32_t c) { return c < alphabet().bytes.size() ? alphabet().bytes[c] : -1; }

// ---- Normalizer ----

namespace {

// Flattens the configuration into a list of forms, in the order they are to run. A Sequence
// recurses into its entries, and null adds nothing. On an error the list may be partly filled,
// which is harmless because from_json drops it.
std::expected<void, std::string> add_normalizer(const nlohmann::json& j, std::vector<NormalForm>& forms) {
  if (j.is_null()) return {};
  if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) return std::unexpected("normalizer without a type");
  const auto type = j["type"].get<std::string>();
  if (type == "NFC") {
    forms.push_back(NormalForm::kNfc);
  } else if (type == "NFD") {
    forms.push_back(NormalForm::kNfd);
  } else if (type == "NFKC") {
    forms.push_back(NormalForm::kNfkc);
  } else if (type == "NFKD") {
    forms.push_back(NormalForm::kNfkd);
  } else if (type == "Sequence") {
    if (!j.contains("normalizers") || !j["normalizers"].is_array())
      return std::unexpected("normalizer Sequence without a \"normalizers\" list");
    for (const auto& inner : j["normalizers"]) {
      if (auto r = add_normalizer(inner, forms); !r) return r;
    }
  } else {
    return std::unexpected("unsupported normalizer type \"" + type + "\"");
  }
  return {};
}

const icu::Normalizer2* icu_normalizer(NormalForm form) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = nullptr;
  switch (form) {
    case NormalForm::kNfc: n = icu::Normalizer2::getNFCInstance(status); break;
    case NormalForm::kNfd: n = icu::Normalizer2::getNFDInstance(status); break;
    case NormalForm::kNfkc: n = icu::Normalizer2::getNFKCInstance(status); break;
    case NormalForm::kNfkd: n = icu::Normalizer2::getNFKDInstance(status); break;
  }
  return U_SUCCESS(status) ? n : nullptr;
}

}  // namespace

std::expected<Normalizer, std::string> Normalizer::from_json(const nlohmann::json& j) {
  Normalizer n;
  if (auto r = add_normalizer(j, n.forms_); !r) return std::unexpected(r.error());
  // Asks ICU for each form once now, so that a lack of data is reported here and apply can use the
  // pointer without a check.
  for (auto form : n.forms_) {
    if (icu_normalizer(form) == nullptr) return std::unexpected("Unicode normalization data is not available");
  }
  return n;
}

void Normalizer::apply(std::string& text) const {
  for (auto form : forms_) {
    const icu::Normalizer2* n = icu_normalizer(form);
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    // Text already in this form is left alone, without building a copy. If the check itself fails,
    // the full normalization below is tried.
    if (n->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) continue;
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    // ICU functions do nothing when handed a status that already holds a failure, so the one left
    // by the check must be cleared. The output needs its own string because piece still points
    // into text.
    status = U_ZERO_ERROR;
    n->normalizeUTF8(0, piece, sink, nullptr, status);
    // The input is checked to be valid UTF-8 before it gets here, so this cannot fail in practice;
    // on a failure the text stays as it was.
    if (U_SUCCESS(status)) text = std::move(out);
  }
}

}  // namespace voxalune::llm::detail
