// The skin's PNG decoder. The skin's pictures are our own resources, all
// 8-bit RGB or palette images; decoding them here rather than through GDI+
// keeps the system's imaging libraries (and, under Wine, their relocated
// pages) out of the process. Inflate follows RFC 1951: canonical Huffman codes
// looked up nine bits at a time, longer ones bit by bit; every length, distance
// and count is checked against what is left of the input and the room left in
// the output.

#include "skin/png_decode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// ---- inflate (RFC 1950 and 1951)

const int kMaxBits = 15;
// Codes of up to this many bits are looked up at once, longer ones bit by bit.
const int kFastBits = 9;

// A canonical code: counts holds how many symbols have each length, and symbols lists them by
// length, then by value. A fast entry fits 16 bits, since the length is at most 9 and the symbol
// below 512; the length is at least 1, so a real entry is never 0.
struct CHuffman {
    uint16_t counts[kMaxBits + 1] = {};
    uint16_t symbols[288] = {};
    // By the next kFastBits bits of the stream: length << 9 | symbol, 0 for none.
    uint16_t fast[1 << kFastBits] = {};
};

// False when the lengths over-subscribe the code; an incomplete code is
// allowed (a stream that uses a missing code fails when it does).
bool BuildHuffman(CHuffman& h, const uint8_t* lengths, int count)
{
    // Cleared because Dynamic builds two codes in the same object, one after the other.
    std::memset(h.counts, 0, sizeof(h.counts));
    for (int i = 0; i < count; ++i) ++h.counts[lengths[i]];
    // left is the number of codes still free at each length. Lengths 1, 2, 2 leave 1, then 0, a
    // complete code; lengths 1, 1, 1 give -1 and are refused.
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left <<= 1;
        left -= h.counts[len];
        if (left < 0) return false;
    }
    uint16_t offsets[kMaxBits + 2] = {};
    // offsets holds the place in symbols where each length starts. Lengths 2, 1, 2 for symbols 0,
    // 1, 2 give starts 0 and 1, and symbols becomes 1, 0, 2.
    for (int len = 1; len <= kMaxBits; ++len) offsets[len + 1] = uint16_t(offsets[len] + h.counts[len]);
    for (int i = 0; i < count; ++i)
        if (lengths[i]) h.symbols[offsets[lengths[i]]++] = uint16_t(i);
    // The canonical codes, most significant bit first; the stream carries them
    // first bit first, so each is entered reversed.
    std::memset(h.fast, 0, sizeof(h.fast));
    // Codes count upwards within a length and double at the next. In that example symbol 1 gets 0,
    // symbol 0 gets 10 and symbol 2 gets 11.
    int code = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        for (int k = 0; k < h.counts[len]; ++k, ++index, ++code) {
            if (len > kFastBits) continue;
            int reversed = 0;
            for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
            // Each index whose low len bits are the reversed code gets the entry, whatever bits
            // follow. Code 10 reversed is 1, so it fills 1, 5, 9 and so on up to 509.
            for (int i = reversed; i < (1 << kFastBits); i += 1 << len)
                h.fast[i] = uint16_t((len << 9) | h.symbols[index]);
        }
        code <<= 1;
    }
    return true;
}

// Inflates a raw deflate stream between two buffers it does not own. The block methods share the
// input position, the bit buffer and the output position, and each leaves them where the next
// block starts. The output is also the window that matches copy from, so a match may reach back
// into earlier blocks. After a failure the output is partly written.
class CInflater {
public:
    // out: room for exactly limit bytes; Written() tells how many were.
    CInflater(const uint8_t* in, size_t size, uint8_t* out, size_t limit)
        : in_(in), size_(size), out_(out), limit_(limit)
    {
    }

    size_t Written() const { return written_; }

    bool Run()
    {
        uint32_t last = 0;
        do {
            uint32_t type = 0;
            // Each block starts with a last-block flag and a two-bit type. Type 3 matches no
            // branch below, so done stays false and the stream fails.
            if (!Bits(1, last) || !Bits(2, type)) return false;
            bool done = false;
            if (type == 0) done = Stored();
            else if (type == 1) done = Fixed();
            else if (type == 2) done = Dynamic();
            if (!done) return false;
        } while (!last);
        return true;
    }

    // Where the compressed data ended (the checksum follows, byte aligned):
    // whole bytes still in the bit buffer were read ahead, not used.
    size_t End() const { return at_ - size_t(count_ / 8); }

private:
    // Takes n bits, the first one read becoming the lowest; n = 0 gives 0 and reads nothing. The
    // callers ask for at most 13 bits, so the buffer never holds more than 20 and 32 bits are
    // enough.
    bool Bits(int n, uint32_t& value)
    {
        while (count_ < n) {
            if (at_ >= size_) return false;
            // The new byte goes above the bits still waiting.
            buffer_ |= uint32_t(in_[at_++]) << count_;
            count_ += 8;
        }
        value = buffer_ & ((1u << n) - 1);
        buffer_ = n == 32 ? 0 : buffer_ >> n;
        count_ -= n;
        return true;
    }

    bool Decode(const CHuffman& h, int& symbol)
    {
        // Running out of input is no error here, because the last codes may be shorter than nine
        // bits.
        while (count_ < kFastBits && at_ < size_) {
            buffer_ |= uint32_t(in_[at_++]) << count_;
            count_ += 8;
        }
        // With fewer bits the lookup would take the missing ones for zeros and might match a code
        // longer than what is left, so the slow path handles the end.
        if (count_ >= kFastBits) {
            const unsigned entry = h.fast[buffer_ & ((1u << kFastBits) - 1)];
            // An entry of 0 means a longer code or none. Nothing has been consumed, so the walk
            // below starts at the same bit.
            if (entry) {
                // Symbol 65 with an 8-bit code is stored as 8 * 512 + 65 = 4161, which splits back
                // into 8 and 65.
                const int length = int(entry >> 9);
                buffer_ >>= length;
                count_ -= length;
                symbol = int(entry & 0x1ff);
                return true;
            }
        }
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxBits; ++len) {
            uint32_t bit = 0;
            if (!Bits(1, bit)) return false;
            code |= int(bit);
            const int count = h.counts[len];
            // first is the lowest code of this length and index its place in symbols. With lengths
            // 2, 1, 2 the bits 1, 1 fail at length 1; at length 2 the code is 3, first is 2 and
            // index is 1, so symbols[2] is the answer.
            if (code - count < first) {
                symbol = h.symbols[index + (code - first)];
                return true;
            }
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        // Fifteen bits matched nothing: the stream used a code that an incomplete table lacks.
        return false;
    }

    // Copies an uncompressed block, which starts on a byte boundary. With 13 bits waiting, one
    // whole byte goes back to the input and 5 bits are dropped.
    bool Stored()
    {
        at_ -= size_t(count_ / 8);  // bytes read ahead go back; the rest of the current byte is skipped
        buffer_ = 0;
        count_ = 0;
        if (size_ - at_ < 4) return false;
        const unsigned length = in_[at_] | (unsigned(in_[at_ + 1]) << 8);
        const unsigned check = in_[at_ + 2] | (unsigned(in_[at_ + 3]) << 8);
        at_ += 4;
        // The second number must be the complement of the first. Comparing with what remains,
        // rather than adding to a position, cannot overflow; both bounds hold before the copy. A
        // length of 0 is accepted.
        if ((length ^ 0xffff) != check || size_ - at_ < length || limit_ - written_ < length) return false;
        std::memcpy(out_ + written_, in_ + at_, length);
        written_ += length;
        at_ += length;
        return true;
    }

    // Decodes literals and matches until the end-of-block symbol 256, which is the only successful
    // way out.
    bool Codes(const CHuffman& lengthCode, const CHuffman& distanceCode)
    {
        static const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                   33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            int symbol = 0;
            if (!Decode(lengthCode, symbol)) return false;
            if (symbol < 256) {
                if (written_ >= limit_) return false;
                out_[written_++] = uint8_t(symbol);
                continue;
            }
            if (symbol == 256) return true;
            // Symbol 266 becomes index 9, whose base 13 and one extra bit give a length of 13 or
            // 14.
            symbol -= 257;
            // The fixed code also has codes for symbols 286 and 287, which stand for no length and
            // would index past the tables.
            if (symbol >= 29) return false;
            uint32_t extra = 0;
            if (!Bits(kLengthExtra[symbol], extra)) return false;
            const size_t length = kLengthBase[symbol] + extra;
            if (!Decode(distanceCode, symbol) || symbol >= 30) return false;
            if (!Bits(kDistanceExtra[symbol], extra)) return false;
            // Distance symbol 10 has base 33 and four extra bits, so it covers 33 to 48.
            const size_t distance = kDistanceBase[symbol] + extra;
            // The first test stops a match from reaching back before the start of the output.
            if (distance > written_ || limit_ - written_ < length) return false;
            // One byte at a time: a copy may overlap what it writes.
            uint8_t* to = out_ + written_;
            const uint8_t* from = to - distance;
            // Distance 1 with length 5 repeats the last byte five times, since each step reads
            // what the one before wrote.
            for (size_t i = 0; i < length; ++i) to[i] = from[i];
            written_ += length;
        }
    }

    struct CFixedCodes {
        CHuffman lengths, distances;
        CFixedCodes()
        {
            uint8_t sizes[288];
            int i = 0;
            for (; i < 144; ++i) sizes[i] = 8;
            for (; i < 256; ++i) sizes[i] = 9;
            for (; i < 280; ++i) sizes[i] = 7;
            for (; i < 288; ++i) sizes[i] = 8;
            // All 288 symbols are needed to give the others their right codes, even though the
            // last two are never valid in data.
            BuildHuffman(lengths, sizes, 288);
            for (i = 0; i < 30; ++i) sizes[i] = 5;
            // Only 30 of the 32 five-bit codes are assigned; the other two fail in Decode.
            BuildHuffman(distances, sizes, 30);
        }
    };

    bool Fixed()
    {
        static const CFixedCodes codes;  // made once, by whichever thread comes first
        return Codes(codes.lengths, codes.distances);
    }

    // Reads the block's own two codes, then its data. Their code lengths are themselves Huffman
    // coded, so a small code of 19 symbols is built first and used to read them.
    bool Dynamic()
    {
        // The stream sends the three-bit lengths in this order and may stop early; those not sent
        // stay 0, meaning unused.
        static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        uint32_t literals = 0, distances = 0, codeLengths = 0;
        if (!Bits(5, literals) || !Bits(5, distances) || !Bits(4, codeLengths)) return false;
        literals += 257;
        distances += 1;
        codeLengths += 4;
        // The fields could ask for 288 and 32, but lengths has room for 286 and 30, and no higher
        // symbols have a meaning.
        if (literals > 286 || distances > 30) return false;
        uint8_t lengths[286 + 30] = {};
        for (uint32_t i = 0; i < codeLengths; ++i) {
            uint32_t length = 0;
            if (!Bits(3, length)) return false;
            lengths[kOrder[i]] = uint8_t(length);
        }
        CHuffman lengthCode, distanceCode;
        if (!BuildHuffman(lengthCode, lengths, 19)) return false;
        std::memset(lengths, 0, sizeof(lengths));
        // Both sets of lengths form one sequence, so a repeat may run from the literals into the
        // distances.
        for (uint32_t i = 0; i < literals + distances;) {
            int symbol = 0;
            if (!Decode(lengthCode, symbol)) return false;
            if (symbol < 16) {
                lengths[i++] = uint8_t(symbol);
                continue;
            }
            uint8_t repeated = 0;
            uint32_t times = 0;
            if (symbol == 16) {
                // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first.
                if (i == 0 || !Bits(2, times)) return false;
                repeated = lengths[i - 1];
                times += 3;
            } else if (symbol == 17) {
                // Symbol 17 stands for 3 to 10 zeros, and symbol 18 below for 11 to 138.
                if (!Bits(3, times)) return false;
                times += 3;
            } else {
                if (!Bits(7, times)) return false;
                times += 11;
            }
            if (i + times > literals + distances) return false;
            while (times--) lengths[i++] = repeated;
        }
        if (lengths[256] == 0) return false;  // no end of block
        // The small code is finished with, so its object is reused. Distances that are all 0 still
        // build, which suits a block of literals only.
        if (!BuildHuffman(lengthCode, lengths, int(literals)) ||
            !BuildHuffman(distanceCode, lengths + literals, int(distances)))
            return false;
        return Codes(lengthCode, distanceCode);
    }

    const uint8_t* in_;
    size_t size_;
    // Next byte to load; it runs ahead of the data used by the count_ bits waiting in buffer_.
    size_t at_ = 0;
    // The unread bits, the next one lowest.
    uint32_t buffer_ = 0;
    int count_ = 0;
    uint8_t* out_;
    size_t limit_;
    // Never exceeds limit_, so limit_ - written_ cannot wrap around.
    size_t written_ = 0;
};

// Two running sums modulo 65521, where b adds the a just updated and so depends on the order of
// bytes. The single byte 97 gives 98 in both halves. Reducing at each step keeps the sums from
// overflowing.
uint32_t Adler32(const uint8_t* data, size_t size)
{
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// A zlib stream that inflates to exactly expected bytes.
bool Unzip(const uint8_t* in, size_t size, size_t expected, std::vector<uint8_t>& out)
{
    // Two header bytes and four checksum bytes are the least there can be.
    if (size < 6) return false;
    const unsigned method = in[0], flags = in[1];
    // Asks for deflate, a window of at most 32 KB, a header divisible by 31 and no preset
    // dictionary. The bytes 0x78 0x9c pass: 120 * 256 + 156 = 30876 = 31 * 996.
    if ((method & 0x0f) != 8 || (method >> 4) > 7 || (method * 256 + flags) % 31 != 0 || (flags & 0x20)) return false;
    out.assign(expected, 0);
    CInflater inflater(in + 2, size - 2, out.data(), expected);
    // A stream that is too long already fails inside Run for lack of room; the comparison catches
    // one that is too short.
    if (!inflater.Run() || inflater.Written() != expected) return false;
    // End counts from after the two header bytes. Input beyond the checksum is ignored.
    const size_t end = 2 + inflater.End();
    if (size - end < 4) return false;
    const uint32_t stored =
        (uint32_t(in[end]) << 24) | (uint32_t(in[end + 1]) << 16) | (uint32_t(in[end + 2]) << 8) | in[end + 3];
    return stored == Adler32(out.data(), out.size());
}

// ---- PNG

uint32_t BigEndian(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

struct CCrcTable {
    uint32_t entries[256];
    CCrcTable()
    {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // The bits go lowest first, so a 1 shifted out brings in the reflected polynomial. For
            // n = 128, seven shifts leave 1 and the eighth gives 0xedb88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
    }
};

uint32_t Crc32(const uint8_t* data, size_t size)
{
    static const CCrcTable table;
    // Starting from all ones makes leading zero bytes count, and the result is inverted to match.
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) c = table.entries[(c ^ data[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

enum ColourType { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

// depth is bits per sample and channels is samples per pixel as stored; a palette index counts as
// one channel.
struct CHeader {
    uint32_t width = 0, height = 0;
    int depth = 0, colourType = 0;
    int channels = 0;
};

bool ReadHeader(const uint8_t* p, uint32_t length, CHeader& h)
{
    // Checked first, because the reads below go up to p[12].
    if (length != 13) return false;
    h.width = BigEndian(p);
    h.height = BigEndian(p + 4);
    h.depth = p[8];
    h.colourType = p[9];
    // Compression and filter method 0; no interlacing.
    if (p[10] != 0 || p[11] != 0 || p[12] != 0) return false;
    // At most 16 million pixels: far beyond any skin picture, and every size
    // computed from it fits in 32 bits.
    if (h.width == 0 || h.height == 0 || h.width > 0x7fff || h.height > 0x7fff ||
        uint64_t(h.width) * h.height > (1u << 24))
        return false;
    // Samples smaller than a byte are taken only for the one-channel types, and a depth of 16 is
    // refused for all of them.
    const bool subByte = h.depth == 1 || h.depth == 2 || h.depth == 4;
    switch (h.colourType) {
    case kGrey: h.channels = 1; return h.depth == 8 || subByte;
    case kPalette: h.channels = 1; return h.depth == 8 || subByte;
    case kRgb: h.channels = 3; return h.depth == 8;
    case kGreyAlpha: h.channels = 2; return h.depth == 8;
    case kRgba: h.channels = 4; return h.depth == 8;
    default: return false;
    }
}

// Predicts a byte from its left, upper and upper-left neighbours: the one nearest to a + b - c.
// For 10, 20 and 12 the target is 18 and 20 is chosen. Ties go to a, then b, and that order must
// stay, since the encoder used the same rule.
uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Undoes each row's filter in place; rows are 1 filter byte + rowBytes.
bool Unfilter(std::vector<uint8_t>& data, size_t rowBytes, uint32_t rows, size_t pixelBytes)
{
    const std::vector<uint8_t> zeros(rowBytes, 0);
    const uint8_t* previous = zeros.data();  // above the first row
    // Top to bottom, because a row's filter refers to the row above in its restored form.
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* row = &data[y * (rowBytes + 1)];
        uint8_t* p = row + 1;
        // The first pixel has no left neighbour, which counts as 0; these bytes are handled apart
        // so that nothing before the row is read.
        const size_t left = std::min(pixelBytes, rowBytes);
        switch (row[0]) {
        case 0:
            break;
        case 1:
            // Sums wrap at 256: 200 + 100 gives 44. The first pixel stays as it is.
            for (size_t x = pixelBytes; x < rowBytes; ++x) p[x] = uint8_t(p[x] + p[x - pixelBytes]);
            break;
        case 2:
            for (size_t x = 0; x < rowBytes; ++x) p[x] = uint8_t(p[x] + previous[x]);
            break;
        case 3:
            for (size_t x = 0; x < left; ++x) p[x] = uint8_t(p[x] + (previous[x] >> 1));
            // The average is taken in int, so 200 + 101 gives 150 with no carry lost.
            for (size_t x = pixelBytes; x < rowBytes; ++x)
                p[x] = uint8_t(p[x] + ((p[x - pixelBytes] + previous[x]) >> 1));
            break;
        case 4:
            for (size_t x = 0; x < left; ++x) p[x] = uint8_t(p[x] + previous[x]);  // Paeth of 0, b, 0 is b
            for (size_t x = pixelBytes; x < rowBytes; ++x)
                p[x] = uint8_t(p[x] + Paeth(p[x - pixelBytes], previous[x], previous[x - pixelBytes]));
            break;
        default:
            return false;
        }
        previous = p;
    }
    return true;
}

// Sample x of a row of sub-byte (or 8-bit) samples.
unsigned Sample(const uint8_t* row, uint32_t x, int depth)
{
    if (depth == 8) return row[x];
    // The first sample sits in a byte's highest bits. At depth 2, sample 5 starts at bit 10, so
    // byte 1 is shifted right by 4 and masked with 3. The depths divide 8, so no sample crosses a
    // byte.
    const uint32_t bit = x * uint32_t(depth);
    return (row[bit / 8] >> (8 - depth - int(bit % 8))) & ((1u << depth) - 1);
}

}  // namespace

// Walks the chunks and gathers the compressed data, then inflates it, undoes the row filters and
// converts the samples to a Windows bitmap. The image is emptied at the start and created only
// once the data has passed these checks, so bad data found before that leaves it empty.
bool DecodePng(const void* data, size_t size, CSkinImage& image)
{
    image.Destroy();
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size < 8 || std::memcmp(bytes, kSignature, 8) != 0) return false;

    CHeader header;
    RGBQUAD palette[256] = {};
    int paletteCount = 0;
    uint8_t alphas[256];
    // A transparency chunk may list fewer entries than the palette; the rest stay opaque.
    std::memset(alphas, 0xff, sizeof(alphas));
    bool hasTransparency = false;
    uint16_t keyGrey = 0, keyRgb[3] = {};
    std::vector<uint8_t> compressed;
    bool sawHeader = false, sawEnd = false;
    for (size_t at = 8; !sawEnd;) {
        // A chunk takes 12 bytes besides its data: length, type and checksum.
        if (size - at < 12) return false;
        const uint32_t length = BigEndian(bytes + at);
        // Compared with what remains, so a huge length cannot overflow a sum.
        if (length > size - at - 12) return false;
        const uint8_t* type = bytes + at + 4;
        const uint8_t* body = type + 4;
        // The checksum covers the type and the data but not the length.
        if (BigEndian(body + length) != Crc32(type, length + 4)) return false;
        at += 12 + length;
        if (!sawHeader) {
            if (std::memcmp(type, "IHDR", 4) != 0 || !ReadHeader(body, length, header)) return false;
            sawHeader = true;
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            if (length % 3 != 0 || length / 3 > 256 || length == 0 || paletteCount) return false;
            paletteCount = int(length / 3);
            // The file stores red first, RGBQUAD blue first.
            for (int i = 0; i < paletteCount; ++i)
                palette[i] = {body[3 * i + 2], body[3 * i + 1], body[3 * i], 0};
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            // The meaning depends on the colour type: one alpha per palette entry, or a single
            // grey or RGB value that is fully transparent. Types with their own alpha channel are
            // refused.
            if (header.colourType == kPalette) {
                if (length > 256) return false;
                std::memcpy(alphas, body, length);
            } else if (header.colourType == kGrey && length == 2) {
                keyGrey = uint16_t((body[0] << 8) | body[1]);
            } else if (header.colourType == kRgb && length == 6) {
                for (int c = 0; c < 3; ++c) keyRgb[c] = uint16_t((body[2 * c] << 8) | body[2 * c + 1]);
            } else {
                return false;
            }
            hasTransparency = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The chunks are parts of one zlib stream, cut at arbitrary places, so they are joined
            // before inflating.
            compressed.insert(compressed.end(), body, body + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            // Ends the loop; bytes after this chunk are not looked at.
            sawEnd = true;
        } else if (!(type[0] & 0x20)) {
            return false;  // a critical chunk this decoder does not know
        }
    }
    if (header.colourType == kPalette && paletteCount == 0) return false;

    // Rounded up to whole bytes: 10 pixels of 1 bit take 2.
    const size_t rowBytes = (size_t(header.width) * header.channels * header.depth + 7) / 8;
    // Filters work on bytes, so below 8 bits the left neighbour is the previous byte.
    const size_t pixelBytes = header.depth == 8 ? size_t(header.channels) : 1;
    std::vector<uint8_t> rows;
    // The header fixes the exact size, with one filter byte per row. With no data chunks the input
    // is empty and Unzip refuses it.
    if (!Unzip(compressed.data(), compressed.size(), (rowBytes + 1) * header.height, rows)) return false;
    // Swapping frees the memory before the bitmap is allocated; clear() would keep it.
    std::vector<uint8_t>().swap(compressed);
    if (!Unfilter(rows, rowBytes, header.height, pixelBytes)) return false;

    const int width = int(header.width), height = int(header.height);
    const bool alpha = hasTransparency || header.colourType == kGreyAlpha || header.colourType == kRgba;
    // A palette picture keeps its indices only when it has no transparency. Otherwise it is
    // expanded to 32 bits, as grey is in either case.
    const bool indexed = header.colourType == kPalette && !alpha;
    const int bitsPerPixel = indexed ? 8 : (header.colourType == kRgb && !alpha) ? 24 : 32;
    if (!image.Create(width, height, bitsPerPixel, alpha, indexed ? palette : nullptr, indexed ? paletteCount : 0))
        return false;
    // Spreads grey over 0 to 255: the factor is 255, 85, 17 or 1 for depths 1, 2, 4 and 8, so a
    // 2-bit sample of 2 becomes 170.
    const unsigned greyScale = 255 / ((1u << header.depth) - 1);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = &rows[size_t(y) * (rowBytes + 1) + 1];
        // Bitmap rows are padded to four bytes, so Pitch can exceed the bytes of the pixels.
        uint8_t* out = image.Bits() + y * image.Pitch();
        for (int x = 0; x < width; ++x) {
            uint8_t r = 0, g = 0, b = 0, a = 0xff;
            switch (header.colourType) {
            case kPalette: {
                const unsigned index = Sample(in, uint32_t(x), header.depth);
                // The bitmap is partly filled by now, so it is destroyed rather than left half
                // drawn.
                if (int(index) >= paletteCount) {
                    image.Destroy();
                    return false;
                }
                if (indexed) {
                    out[x] = uint8_t(index);
                    continue;
                }
                r = palette[index].rgbRed;
                g = palette[index].rgbGreen;
                b = palette[index].rgbBlue;
                a = alphas[index];
                break;
            }
            case kGrey: {
                const unsigned v = Sample(in, uint32_t(x), header.depth);
                r = g = b = uint8_t(v * greyScale);
                // The key is compared with the raw sample, before scaling.
                if (hasTransparency && v == keyGrey) a = 0;
                break;
            }
            case kGreyAlpha:
                r = g = b = in[2 * x];
                a = in[2 * x + 1];
                break;
            case kRgb:
                r = in[3 * x];
                g = in[3 * x + 1];
                b = in[3 * x + 2];
                if (hasTransparency && r == keyRgb[0] && g == keyRgb[1] && b == keyRgb[2]) a = 0;
                break;
            default:  // kRgba
                r = in[4 * x];
                g = in[4 * x + 1];
                b = in[4 * x + 2];
                a = in[4 * x + 3];
                break;
            }
            if (bitsPerPixel == 24) {
                out[3 * x] = b;
                out[3 * x + 1] = g;
                out[3 * x + 2] = r;
            } else {
                // Blue comes first in memory, and the colour is stored as decoded, not multiplied
                // by alpha.
                out[4 * x] = b;
                out[4 * x + 1] = g;
                out[4 * x + 2] = r;
                out[4 * x + 3] = a;
            }
        }
    }
    return true;
}
