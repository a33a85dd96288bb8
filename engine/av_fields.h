// Colour and field-order fields of decoded pictures, read as plain numbers.
// Decoders copy several of these straight from the bitstream, so a damaged
// or hostile file can put there any byte, also one that no enumerator of the
// field's type names. Reading such a value through the enum type is
// undefined; reading the field's bytes as an int is not.
#pragma once

#include <cstring>
#include <type_traits>

namespace av {

template <class E>
int raw_value(const E& field) {
    static_assert(std::is_enum_v<E> && sizeof(E) == sizeof(int), "an int-sized enum field");
    int v;
    std::memcpy(&v, &field, sizeof v);
    return v;
}

}  // namespace av
