// A resource's name or type as FindResource takes it, and the one rule for matching it against
// what a program file holds: shared by the device's double, the emulator's loader and its CE calls.
#pragma once

#include "platform/portable.h"
#include "platform/wide_text.h"

namespace fw {

// What a name or type given to FindResource asks for. A value below 0x10000 in place of a pointer
// is that number; a text "#N" (decimal digits only) is the number N, which must fit in 16 bits as
// the number form does, or the text names nothing; any other text is a name, compared unit for
// unit: the device's reference promises no case folding, and the resource compiler files names in
// upper case, so a program asks in upper case.
class ResourceQuery {
 public:
  static ResourceQuery Number(uint32_t number);
  // A view into text, which must outlive the query.
  static ResourceQuery Text(TextView text);

  // Whether a resource filed under the name filedName (filedNamed) or else under the number
  // filedNumber answers it.
  bool Matches(bool filedNamed, uint32_t filedNumber, TextView filedName) const {
    return filedNamed ? kind_ == NAME && name_ == filedName
                      : kind_ == NUMBER && number_ == filedNumber;
  }

 private:
  enum Kind { NUMBER, NAME, NOTHING };
  ResourceQuery(Kind kind, uint32_t value, TextView text)
      : kind_(kind), number_(value), name_(text) {}

  Kind kind_;
  uint32_t number_;
  TextView name_;
};

// A stage's type name ("Firmware") as the resource script files it, in upper case: the name to
// ask FindResource for.
WideString FiledResourceName(TextView name);

}  // namespace fw
