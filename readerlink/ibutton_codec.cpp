/*
 * Maps the iButton reader's 54-byte settings record to and from IButtonParamBlock by the fixed
 * offsets in ibtn_block, and builds the parameter bytes of set-prefix-suffix and set-remove.
 * Decode undoes Encode field by field and zero-fills whatever the given bytes do not cover. The
 * parameter builders go through IbtnFieldFrom, so each field is cut or zero-padded to 15 bytes and
 * its count byte is clamped to match.
 */
#include "readerlink/ibutton_codec.h"

#include <algorithm>

namespace readerlink {

std::array<std::uint8_t, kIButtonParamBlockSize> IButtonParamBlock::Encode() const {
  using namespace ibtn_block;
  std::array<std::uint8_t, kIButtonParamBlockSize> out{};
  out[kIfaceFmt] = ifaceFmt;
  out[kEnables] = enables;
  out[kEndChar] = endChar;
  out[kReserved] = reserved;
  out[kFilterStart] = filterStart;
  out[kFilterEnd] = filterEnd;
  out[kNRemove] = nRemove;
  // Each 15-byte field fills a fixed run: remove covers bytes 7..21, prefix 24..38 and suffix
  // 39..53, which ends exactly at the record's last byte.
  std::copy(remove.begin(), remove.end(), out.begin() + kRemove);
  out[kNPrefix] = nPrefix;
  out[kNSuffix] = nSuffix;
  std::copy(prefix.begin(), prefix.end(), out.begin() + kPrefix);
  std::copy(suffix.begin(), suffix.end(), out.begin() + kSuffix);
  return out;
}

IButtonParamBlock IButtonParamBlock::Decode(ConstByteSpan bytes) {
  using namespace ibtn_block;
  // Copying into a zeroed array first makes short input read as 0: with only 10 bytes given, every
  // field from byte 10 on, prefix and suffix included, comes out 0.
  std::array<std::uint8_t, kIButtonParamBlockSize> in{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), in.size()), in.begin());
  IButtonParamBlock b;
  b.ifaceFmt = in[kIfaceFmt];
  b.enables = in[kEnables];
  b.endChar = in[kEndChar];
  b.reserved = in[kReserved];
  b.filterStart = in[kFilterStart];
  b.filterEnd = in[kFilterEnd];
  b.nRemove = in[kNRemove];
  std::copy_n(in.begin() + kRemove, kIbtnFieldSize, b.remove.begin());
  b.nPrefix = in[kNPrefix];
  b.nSuffix = in[kNSuffix];
  std::copy_n(in.begin() + kPrefix, kIbtnFieldSize, b.prefix.begin());
  std::copy_n(in.begin() + kSuffix, kIbtnFieldSize, b.suffix.begin());
  return b;
}

bool IButtonParamBlock::CountsValid() const {
  // Encode itself does not check the counts, so callers test this before a block goes to the
  // reader.
  return nRemove <= kIbtnFieldSize && nPrefix <= kIbtnFieldSize && nSuffix <= kIbtnFieldSize;
}

ConstByteSpan IbtnFieldBytes(const IbtnField& field, std::uint8_t n) {
  // A count taken from the device as it stands, such as 20, still yields only the field's 15
  // bytes.
  return ConstByteSpan(field.data(), std::min<std::size_t>(n, field.size()));
}

IbtnField IbtnFieldFrom(ConstByteSpan bytes) {
  IbtnField f{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), f.size()), f.begin());
  return f;
}

std::array<std::uint8_t, kIbtnPrefixSuffixParamsSize> IbtnPrefixSuffixParams(ConstByteSpan prefix,
                                                                             ConstByteSpan suffix) {
  std::array<std::uint8_t, kIbtnPrefixSuffixParamsSize> p{};
  const IbtnField pre = IbtnFieldFrom(prefix), suf = IbtnFieldFrom(suffix);
  // Layout is p[0] nPrefix, p[1..15] prefix, p[16] nSuffix, p[17..31] suffix, 32 bytes in all. For
  // prefix "AB", p[0]=2, p[1]='A', p[2]='B' and p[3..15] stay 0.
  p[0] = static_cast<std::uint8_t>(std::min(prefix.size(), kIbtnFieldSize));
  std::copy(pre.begin(), pre.end(), p.begin() + 1);
  p[1 + kIbtnFieldSize] = static_cast<std::uint8_t>(std::min(suffix.size(), kIbtnFieldSize));
  std::copy(suf.begin(), suf.end(), p.begin() + 2 + kIbtnFieldSize);
  return p;
}

std::array<std::uint8_t, kIbtnRemoveParamsSize> IbtnRemoveParams(ConstByteSpan remove) {
  std::array<std::uint8_t, kIbtnRemoveParamsSize> p{};
  const IbtnField r = IbtnFieldFrom(remove);
  // p[0] is the count and p[1..15] the zero-padded list, 16 bytes in all.
  p[0] = static_cast<std::uint8_t>(std::min(remove.size(), kIbtnFieldSize));
  std::copy(r.begin(), r.end(), p.begin() + 1);
  return p;
}

}  // namespace readerlink
