// sprintf (8-bit) and wsprintfW (wide, by CE's own rules for it): the conversions the program's
// formats use, each unit of output written only where the destination allows, and anything else
// a fault that names the conversion.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "emulator/c_runtime.h"
#include "emulator/c_runtime_code_page.h"

namespace fw::emulator {
namespace {

enum class Form : std::uint8_t { SPRINTF, WSPRINTFW };

// wsprintfW's buffer holds at most this many characters, its terminator among them; longer
// output is cut there.
constexpr std::uint32_t WSPRINTF_LIMIT = 1024;
// The first of the arguments a format reads.
constexpr std::size_t FIRST_VALUE = 2;

// One conversion's flags, width, precision and length modifier, as the format gives them.
struct Field {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  std::uint32_t width = 0;
  std::optional<std::uint32_t> precision;
  char16_t length = 0;  // 'h', 'l' or none
};

// One conversion's output: its text, with the runs of padding and zeros about it counted rather
// than made, so that a width or precision of 2^31 costs only what the destination takes.
struct Piece {
  std::uint64_t before = 0;  // padding before everything else
  char16_t beforeUnit = u' ';
  std::u16string prefix;    // a sign or "0x"
  std::uint64_t zeros = 0;  // between the prefix and the text
  std::u16string text;
  std::uint64_t after = 0;  // spaces after, left-justified
  std::uint64_t size() const { return before + prefix.size() + zeros + text.size() + after; }
};

// Where the output goes: units written one by one into the destination's writable run.
class Output {
 public:
  Output(GuestMemory& memory, std::uint32_t address, Form form)
      : address_(address),
        unitSize_(form == Form::SPRINTF ? 1 : 2),
        capacity_(form == Form::SPRINTF ? UINT64_MAX : WSPRINTF_LIMIT - 1),
        run_(memory.Run(address,
                        form == Form::SPRINTF ? UINT64_MAX : std::uint64_t{WSPRINTF_LIMIT} * 2,
                        ACCESS_WRITE)) {}

  // Appends units; the text of the fault when the destination ends before they do.
  Expected<void> Put(std::u16string_view units) {
    for (const char16_t unit : units) {
      if (count_ == capacity_) return {};  // past wsprintfW's limit the rest is cut
      Expected<void> written = Write(count_, unit);
      if (!written) return written;
      ++count_;
    }
    return {};
  }
  // Appends unit count times, as far as the output goes.
  Expected<void> Repeat(char16_t unit, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      if (count_ == capacity_) return {};
      Expected<void> written = Write(count_, unit);
      if (!written) return written;
      ++count_;
    }
    return {};
  }
  Expected<void> Put(const Piece& piece) {
    Expected<void> written = Repeat(piece.beforeUnit, piece.before);
    if (written) written = Put(piece.prefix);
    if (written) written = Repeat(u'0', piece.zeros);
    if (written) written = Put(piece.text);
    if (written) written = Repeat(u' ', piece.after);
    return written;
  }
  Expected<void> Finish() { return Write(count_, 0); }
  std::uint32_t count() const { return static_cast<std::uint32_t>(count_); }

 private:
  Expected<void> Write(std::uint64_t index, char16_t unit) {
    const std::uint64_t at = index * unitSize_;
    if (at + unitSize_ > run_.size()) {
      return Unexpected("a destination at " + GuestHex(address_) +
                        " where it cannot write the output's " +
                        (unitSize_ == 1 ? "byte " : "character ") + std::to_string(index + 1) +
                        ", at " + GuestHex(static_cast<std::uint32_t>(address_ + at)));
    }
    if (unitSize_ == 1) {
      run_[at] = static_cast<std::uint8_t>(unit);
    } else {
      std::memcpy(run_.data() + at, &unit, 2);
    }
    return {};
  }

  std::uint32_t address_;
  std::uint32_t unitSize_;
  std::uint64_t capacity_;
  std::span<std::uint8_t> run_;
  std::uint64_t count_ = 0;
};

std::u16string Digits(std::uint32_t value, std::uint32_t base, bool upper) {
  const char* const set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(set[value % base]));
    value /= base;
  } while (value != 0);
  return digits;
}

// Pads piece out to the field's width: on the right when left-justified, else on the left with
// zeros where zeros may pad.
Piece Pad(Piece piece, const Field& field, bool zeros) {
  if (piece.size() >= field.width) return piece;
  const std::uint64_t fill = field.width - piece.size();
  if (field.left) {
    piece.after = fill;
  } else {
    piece.before = fill;
    piece.beforeUnit = zeros && field.zero ? u'0' : u' ';
  }
  return piece;
}
Piece Text(std::u16string text) {
  Piece piece;
  piece.text = std::move(text);
  return piece;
}

class Formatter {
 public:
  Formatter(GuestCall& call, Form form)
      : call_(call),
        memory_(call.memory()),
        form_(form),
        output_(memory_, RegisterArg(call, 0), form) {}

  CallOutcome Run() {
    const std::uint32_t destination = RegisterArg(call_, 0);
    if (form_ == Form::WSPRINTFW && destination % 2 != 0) {
      return call_.BadArgument(Misaligned("a destination", destination, 2));
    }
    const Expected<std::u16string> format = Format(RegisterArg(call_, 1));
    if (!format) return call_.BadArgument(format.error());
    std::size_t at = 0;
    while (at < format->size()) {
      const std::size_t next = format->find(u'%', at);
      const std::size_t literalEnd = next == std::u16string::npos ? format->size() : next;
      Expected<void> literal =
          output_.Put(std::u16string_view(*format).substr(at, literalEnd - at));
      if (!literal) return call_.BadArgument(literal.error());
      if (literalEnd == format->size()) break;
      at = literalEnd;
      const Expected<Piece> piece = Convert(*format, at);
      if (!piece) {
        return unanswered_ ? CallOutcome::Unsupported(piece.error())
                           : CallOutcome::Fault(piece.error());
      }
      Expected<void> converted = output_.Put(*piece);
      if (!converted) return call_.BadArgument(converted.error());
    }
    Expected<void> finished = output_.Finish();
    if (!finished) return call_.BadArgument(finished.error());
    return CallOutcome::Return(output_.count());
  }

 private:
  bool Wide() const { return form_ == Form::WSPRINTFW; }

  // The format string in units of the output's width (bytes as they stand for sprintf).
  Expected<std::u16string> Format(std::uint32_t address) {
    if (Wide()) return GuestWideString(memory_, address, "a format string");
    const Expected<std::span<const std::uint8_t>> bytes =
        GuestString(memory_, address, "a format string");
    if (!bytes) return Unexpected(bytes.error());
    return std::u16string(bytes->begin(), bytes->end());
  }

  std::string Passed(const std::string& what) const {
    return std::string(call_.name()) + " was passed " + what;
  }
  // The fault for a conversion this runner does not answer, quoted as far as it was read.
  std::string Unanswered(std::u16string_view asRead) {
    unanswered_ = true;
    std::string quoted;
    for (const char16_t unit : asRead) {
      if (unit >= 0x20 && unit < 0x7F) {
        quoted.push_back(static_cast<char>(unit));
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(unit));
        quoted += escaped;
      }
    }
    return std::string(call_.name()) + " was given " + quoted +
           ", a conversion the runner does not answer";
  }

  Expected<std::uint32_t> NextValue() {
    Expected<std::uint32_t> value = StackArg(call_, nextValue_);
    ++nextValue_;
    if (!value) return Unexpected(Passed(value.error()));
    return value;
  }

  // One conversion from format[at] ('%') on; at is left past it.
  Expected<Piece> Convert(const std::u16string& format, std::size_t& at) {
    const std::size_t start = at++;
    const auto unanswered = [&]() {
      const std::size_t end = std::min(at + 1, format.size());
      return Unexpected(Unanswered(std::u16string_view(format).substr(start, end - start)));
    };
    Field field;
    for (; at < format.size(); ++at) {
      const char16_t flag = format[at];
      if (flag == u'-') {
        field.left = true;
      } else if (flag == u'#') {
        field.alternate = true;
      } else if (flag == u'0') {
        field.zero = true;
      } else if ((flag == u'+' || flag == u' ') && !Wide()) {
        (flag == u'+' ? field.plus : field.space) = true;
      } else {
        break;
      }
    }
    // CE documents wsprintfW's fields as %[-][#][0][width][.precision]type: no '*', and no sign
    // flags (a '+' or ' ' is read as the type, which it is not).
    if (Wide() && at < format.size() && format[at] == u'*') return unanswered();
    Expected<std::optional<std::int64_t>> width = Count(format, at);
    if (!width) return Unexpected(width.error());
    if (width->has_value()) {
      // A negative width from '*' is a '-' flag with its magnitude.
      if (**width < 0) field.left = true;
      field.width = static_cast<std::uint32_t>(**width < 0 ? -**width : **width);
    }
    if (at < format.size() && format[at] == u'.') {
      ++at;
      if (Wide() && at < format.size() && format[at] == u'*') return unanswered();
      Expected<std::optional<std::int64_t>> precision = Count(format, at);
      if (!precision) return Unexpected(precision.error());
      // A negative precision from '*' is as if none were given.
      const std::int64_t value = precision->value_or(0);
      if (value >= 0) field.precision = static_cast<std::uint32_t>(value);
    }
    if (at < format.size() && (format[at] == u'h' || format[at] == u'l')) {
      field.length = format[at++];
      if (at < format.size() && format[at] == field.length) return unanswered();  // %hh, %ll
    }
    if (at >= format.size()) {
      at = format.size() - 1;
      return unanswered();
    }
    const char16_t conversion = format[at];
    Expected<Piece> piece = Text(u"%");
    switch (conversion) {
      case u'%':
        break;
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'p':
        piece = Integer(field, conversion);
        break;
      case u'c':
      case u'C':
        piece = Character(field, conversion);
        break;
      case u's':
      case u'S':
        piece = String(field, conversion);
        break;
      default:
        return unanswered();
    }
    ++at;
    return piece;
  }

  // A width or precision: digits, or '*' taking the next argument as a signed value; none when
  // neither stands at format[at].
  Expected<std::optional<std::int64_t>> Count(const std::u16string& format, std::size_t& at) {
    if (at < format.size() && format[at] == u'*') {
      ++at;
      Expected<std::uint32_t> value = NextValue();
      if (!value) return Unexpected(value.error());
      return std::optional<std::int64_t>(static_cast<std::int32_t>(*value));
    }
    std::optional<std::int64_t> count;
    for (; at < format.size() && format[at] >= u'0' && format[at] <= u'9'; ++at) {
      count = std::min<std::int64_t>(count.value_or(0) * 10 + (format[at] - u'0'), INT32_MAX);
    }
    return count;
  }

  // Whether a %c, %C, %s or %S argument is wide: the lower-case letter takes the call's own
  // width, the upper-case one the other; h makes it 8-bit, l wide, whatever the letter.
  bool WideArgument(const Field& field, char16_t conversion) const {
    if (field.length == u'h') return false;
    if (field.length == u'l') return true;
    const bool lower = conversion == u'c' || conversion == u's';
    return lower == Wide();
  }

  // A character of the argument's width in a unit of the output's width; nullopt when sprintf's
  // code page has no byte for a wide one.
  std::optional<char16_t> Unit(char16_t unit, bool wideArgument) const {
    if (Wide()) return wideArgument ? unit : AnsiToWide(static_cast<std::uint8_t>(unit));
    if (!wideArgument) return static_cast<std::uint8_t>(unit);
    const std::optional<std::uint8_t> byte = WideToAnsi(unit);
    if (!byte) return std::nullopt;
    return *byte;
  }

  std::string NoByteFor(char16_t unit, const Field& field, char16_t conversion) const {
    char code[8];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(unit));
    std::string quoted = "%";
    if (field.length != 0) quoted.push_back(static_cast<char>(field.length));
    quoted.push_back(static_cast<char>(conversion));
    return std::string(call_.name()) + " was given " + code + " for " + quoted +
           ", a character the device's code page has no byte for";
  }

  Expected<Piece> Integer(Field field, char16_t conversion) {
    Expected<std::uint32_t> argument = NextValue();
    if (!argument) return Unexpected(argument.error());
    std::uint32_t value = *argument;
    const bool isSigned = conversion == u'd' || conversion == u'i';
    if (field.length == u'h' && conversion != u'p') {
      value = isSigned ? static_cast<std::uint32_t>(static_cast<std::int16_t>(value))
                       : static_cast<std::uint16_t>(value);
    }
    const bool negative = isSigned && static_cast<std::int32_t>(value) < 0;
    const std::uint32_t magnitude = negative ? 0u - value : value;
    const bool hex = conversion == u'x' || conversion == u'X' || conversion == u'p';
    // %p is the address in eight upper-case hexadecimal digits.
    if (conversion == u'p') field.precision = 8;
    // wsprintfW takes a precision below one as one; sprintf prints no digit for %.0d of 0.
    const std::uint32_t least = Wide() ? std::max<std::uint32_t>(field.precision.value_or(1), 1)
                                       : field.precision.value_or(1);
    Piece piece;
    piece.text = least == 0 && magnitude == 0
                     ? std::u16string()
                     : Digits(magnitude, hex ? 16 : 10, conversion != u'x');
    if (piece.text.size() < least) piece.zeros = least - piece.text.size();
    if (negative) {
      piece.prefix = u"-";
    } else if (isSigned && field.plus) {
      piece.prefix = u"+";
    } else if (isSigned && field.space) {
      piece.prefix = u" ";
    }
    if (hex && field.alternate && magnitude != 0) piece.prefix = conversion == u'x' ? u"0x" : u"0X";
    // sprintf drops the '0' flag for an integer given a precision; wsprintfW, whose precision is
    // never below one, keeps it.
    const bool zeros = field.zero && !field.left && (Wide() || !field.precision);
    if (zeros && piece.size() < field.width) piece.zeros += field.width - piece.size();
    return Pad(std::move(piece), field, false);
  }

  Expected<Piece> Character(const Field& field, char16_t conversion) {
    Expected<std::uint32_t> argument = NextValue();
    if (!argument) return Unexpected(argument.error());
    const bool wideArgument = WideArgument(field, conversion);
    const auto unit = static_cast<char16_t>(wideArgument ? *argument & 0xFFFF : *argument & 0xFF);
    // wsprintfW leaves out a character whose value is zero.
    if (Wide() && unit == 0) return Piece();
    const std::optional<char16_t> converted = Unit(unit, wideArgument);
    if (!converted) return Unexpected(NoByteFor(unit, field, conversion));
    return Pad(Text(std::u16string(1, *converted)), field, true);
  }

  Expected<Piece> String(const Field& field, char16_t conversion) {
    Expected<std::uint32_t> argument = NextValue();
    if (!argument) return Unexpected(argument.error());
    const std::uint64_t limit = field.precision.value_or(UINT32_MAX);
    const bool wideArgument = WideArgument(field, conversion);
    const std::string what = std::string("a string for %") + static_cast<char>(conversion);
    std::u16string text;
    if (*argument == 0) {
      text = std::u16string(u"(null)").substr(0, limit);
    } else if (wideArgument) {
      Expected<std::u16string> wide = GuestWideString(memory_, *argument, what, limit);
      if (!wide) return Unexpected(Passed(wide.error()));
      text = std::move(*wide);
    } else {
      const Expected<std::span<const std::uint8_t>> bytes =
          GuestString(memory_, *argument, what, limit);
      if (!bytes) return Unexpected(Passed(bytes.error()));
      text.assign(bytes->begin(), bytes->end());
    }
    if (*argument != 0) {
      for (char16_t& unit : text) {
        const std::optional<char16_t> converted = Unit(unit, wideArgument);
        if (!converted) return Unexpected(NoByteFor(unit, field, conversion));
        unit = *converted;
      }
    }
    return Pad(Text(std::move(text)), field, true);
  }

  GuestCall& call_;
  GuestMemory& memory_;
  Form form_;
  Output output_;
  std::size_t nextValue_ = FIRST_VALUE;
  bool unanswered_ = false;  // the conversion that stopped the call is one the runner lacks
};

}  // namespace

void CRuntime::AddFormatting(ImportTable& table) {
  table.Add(CRT_LIBRARY, "sprintf",
            [](GuestCall& call) { return Formatter(call, Form::SPRINTF).Run(); });
  table.Add(CRT_LIBRARY, "wsprintfW",
            [](GuestCall& call) { return Formatter(call, Form::WSPRINTFW).Run(); });
}

}  // namespace fw::emulator
