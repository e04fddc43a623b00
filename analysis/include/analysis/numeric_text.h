// SPDX-License-Identifier: Apache-2.0
// Numbers as the dialogs type and read them, in the "C" locale whatever the process locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace analysis {

// Kinds of numeric edit fields.
enum class NumericField {
    Digits,          // channel fields: digits only
    UnsignedDecimal, // peak-search fields: digits, optionally "." and more digits
    SignedDecimal,   // energy and arithmetic fields: an optional leading "-" as well
};

// The keys a field takes: digits (and "-" and "." in the decimal fields). Backspace is handled
// by the edit box itself.
bool acceptsKey(char key, NumericField kind);

// A typed text is kept when it has this shape (an empty text and a text ending in "." are
// valid, so that "12.5" can be typed character by character).
bool isValidNumericText(std::string_view text, NumericField kind);

// Result of a typed change: the text the field shows and how far the caret moves back.
struct TypedChange {
    std::string text;
    int caretBack = 0; // length of the rejected text minus that of the restored one
};
// Trims the typed text; a valid one becomes the field's text, an invalid one is replaced by
// `lastValid` (already trimmed).
TypedChange typedChange(std::string_view lastValid, std::string_view typed, NumericField kind);

// Leading and trailing blanks removed (numeric texts are trimmed when they are set).
std::string trimmed(std::string_view text);

// "%d" of a text: leading blanks, a sign, digits; the rest is ignored. Nothing without digits.
// Values beyond 32 bits saturate.
std::optional<int32_t> scanInt(std::string_view text);
// "%f" of a text: leading blanks, a decimal number with optional fraction and exponent; the
// rest is ignored. Nothing without a number, and nothing for a value that is not finite in
// 32 bits (no NaN or infinity reaches a calculation).
std::optional<float> scanFloat(std::string_view text);

// printf into a std::string in the "C" locale of the numbers (the process keeps LC_NUMERIC "C").
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace analysis
