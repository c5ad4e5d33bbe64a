#pragma once

#include <QtGlobal>
#include <type_traits>

namespace norv::standard_codec {

// First byte of every encoded value.
enum class Tag : quint8 {
    Null = 0,
    True = 1,
    False = 2,
    Int32 = 3,
    Int64 = 4,
    Float64 = 6,
    String = 7,
    Uint8List = 8,
    Int32List = 9,
    Int64List = 10,
    Float64List = 11,
    List = 12,
    Map = 13,
    Float32List = 14,
};

// Sizes below this fit in the size byte itself; the next two byte values announce a wider size.
inline constexpr quint8 kSize16Marker = 254;
inline constexpr quint8 kSize32Marker = 255;

// Lists and maps nested deeper than this are refused both ways: real messages never come close, and a
// hostile one must not exhaust the stack.
inline constexpr int kMaxNesting = 1000;

// Same-size unsigned integer, so that floating-point numbers go through the integer byte swap.
template <typename T>
using Bits =
    std::conditional_t<sizeof(T) == 8, quint64, std::conditional_t<sizeof(T) == 4, quint32, quint16>>;

}  // namespace norv::standard_codec
