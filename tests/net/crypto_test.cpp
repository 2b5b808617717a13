// MD5, HMAC-MD5 and RC4 against their published test vectors; checksum
// truncation, verification and key limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "net/crypto/checksum.h"
#include "net/crypto/encryption.h"
#include "net/crypto/key.h"
#include "net/crypto/md5.h"
#include "net/runtime/buffer.h"
#include "net/runtime/log.h"
#include "net_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the high half of a byte before the low half, so 0x0A gives "0a" and a 16-byte digest
// gives 32 characters. The digits are lower case because the results are compared as text with the
// tables below.
std::string hex(const std::uint8_t* data, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Takes two characters per byte, so "0aff" gives 0x0A and 0xFF. The bound i + 1 < size leaves out
// an unpaired last character and lets empty text give no bytes. A pair that does not start a hex
// number makes std::stoul throw.
Bytes fromHex(const std::string& text)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

Bytes repeat(std::uint8_t byte, std::size_t n)
{
    return Bytes(n, byte);
}

// Copies up to the terminating zero and leaves the zero out, so "abc" gives three bytes. A message
// with a zero byte inside it would be cut there.
Bytes text(const char* s)
{
    return Bytes(s, s + std::strlen(s));
}

// A Buffer on the heap, released with the test.
struct Buf {
    explicit Buf(const Bytes& bytes = {}) : b(new net::Buffer(64))
    {
        // An empty vector may return null from data(), so the write is skipped and the buffer
        // stays empty.
        if (!bytes.empty())
            b->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    ~Buf() { b->ReleaseRef(); }
    // Returns a copy of the content, so a result taken before a later call on the buffer can still
    // be compared afterwards.
    Bytes bytes() const { return Bytes(b->GetContentPtr(), b->GetContentPtr() + b->GetContentSize()); }
    net::Buffer* b;
};

net::Key key(const Bytes& bytes)
{
    return net::Key(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// RFC 1321, appendix A.5.
const struct {
    const char* message;
    const char* digest;
} kMD5Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// Hashes a message in one call and again in growing pieces; both must give the same digest. The
// empty message skips the loop, so it also covers Finalize with no Update before it.
TEST(MD5, TestSuiteWholeAndInOddPieces)
{
    for (const auto& c : kMD5Suite) {
        SCOPED_TRACE(c.message);
        std::uint8_t digest[16];
        net::MD5::Compute(c.message, std::strlen(c.message), digest);
        EXPECT_EQ(hex(digest, 16), c.digest);

        // Pieces of 1, 3, 5, ... bytes cross the 64-byte blocks at every
        // offset.
        net::MD5 md5;
        std::size_t at = 0, piece = 1, length = std::strlen(c.message);
        while (at < length) {
            // The last piece is cut to what is left. For the 80-byte message the pieces 1 to 15
            // add up to 64, so the ninth, nominally 17 bytes, becomes 16.
            std::size_t n = std::min(piece, length - at);
            md5.Update(c.message + at, n);
            at += n;
            piece += 2;
        }
        md5.Finalize();
        EXPECT_EQ(hex(md5.GetDigest(), 16), c.digest);
    }
}

TEST(MD5, LengthsAroundTheBlockEnd)
{
    // 55, 56 and 64 bytes put the length field in the same block, the next
    // one, and a block of its own.
    const struct {
        // MD5 padding is one marker byte, zeros as needed and an 8-byte length. 55 + 1 + 8 = 64
        // fills one block exactly, while 56 + 1 + 8 = 65 spills into a second. 1000 bytes are 15
        // whole blocks and 40 bytes more.
        std::size_t n;
        const char* digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {64, "014842d480b571495a4a0363793f7367"},
        {1000, "cabe45dcc9ae5b66ba86600cca6b8ba8"},
    };
    for (const auto& c : cases) {
        std::string input(c.n, 'a');
        std::uint8_t digest[16];
        net::MD5::Compute(input.data(), input.size(), digest);
        EXPECT_EQ(hex(digest, 16), c.digest) << c.n;
    }
}

// The one-block digest of a digest that key derivation chains: the same as
// hashing the 16 bytes the general way, over a chain of them.
TEST(MD5, TheDigestOfADigestMatchesTheGeneralForm)
{
    // Both chains start from the same digest and then advance separately, one through each
    // function. Results go to a separate array first, so input and output do not overlap in either
    // call.
    std::uint8_t general[16], fast[16];
    net::MD5::Compute("chain", 5, general);
    std::memcpy(fast, general, sizeof fast);
    for (int i = 0; i < 1000; ++i) {
        std::uint8_t next[16];
        net::MD5::Compute(general, sizeof general, next);
        std::memcpy(general, next, sizeof next);
        net::MD5::ComputeOfDigest(fast, next);
        std::memcpy(fast, next, sizeof next);
        // Stops at the first difference, because later links are computed from this one and would
        // differ as well. The index printed is the link where the two functions parted.
        ASSERT_EQ(std::memcmp(general, fast, sizeof fast), 0) << i;
    }
}

// A run of iterations at once gives what the same count of single digests
// gives, for counts around the time checks of the derivation job.
TEST(MD5, IteratingOverADigestMatchesSingleDigests)
{
    // A count of 0 must leave the digest as it was. The counts 7, 8 and 9 lie on both sides of a
    // multiple of eight, and 1000 is a long run.
    for (std::uint32_t count : {0u, 1u, 2u, 7u, 8u, 9u, 1000u}) {
        std::uint8_t single[16], run[16];
        net::MD5::Compute("chain", 5, single);
        std::memcpy(run, single, sizeof run);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t next[16];
            net::MD5::Compute(single, sizeof single, next);
            std::memcpy(single, next, sizeof next);
        }
        // Works in place: run is both the starting digest and the result, so it must be a copy of
        // the start and not share storage with single.
        net::MD5::IterateOverDigest(run, count);
        EXPECT_EQ(hex(run, 16), hex(single, 16)) << count;
    }
}

TEST(MD5, UpdateAfterFinalizeIsLoggedAndIgnored)
{
    auto* device = new nettest::CaptureDevice;
    // The extra reference belongs to the test, so the device can still be released here after the
    // log has been given another one.
    device->AcquireRef();
    net::TraceLog::GetInstance().SetDevice(device);
    net::MD5 md5;
    md5.Update("abc", 3);
    md5.Finalize();
    // The digest expected below is that of "abc" alone, so these four bytes must not reach the
    // state. The second Finalize must neither change the digest nor log, since one line in total
    // is expected.
    md5.Update("more", 4);
    md5.Finalize();
    EXPECT_EQ(hex(md5.GetDigest(), 16), "900150983cd24fb0d6963f7d28e17f72");
    auto lines = device->Lines();
    // The console device goes back before the ASSERT below. A failed ASSERT leaves the function at
    // once and would otherwise keep the capture device installed for later tests.
    net::TraceLog::GetInstance().SetDevice(new net::ConsoleLogDevice);
    device->ReleaseRef();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("MD5::update:  Can't update a finalized digest!"), std::string::npos);
}

TEST(Checksum, TruncationFoldsTheDroppedBytes)
{
    auto* md5 = new net::MD5Checksum;
    Buf buffer(text("abc"));
    std::uint8_t digest[16];
    net::MD5::Compute("abc", 3, digest);

    EXPECT_EQ(md5->GetChecksumSize(), 16);
    md5->SetChecksumSize(4);
    ASSERT_TRUE(md5->AppendChecksum(*buffer.b));
    // With size 4 the first three digest bytes are kept and the fourth is the XOR of digest bytes
    // 3 to 15. A change in a dropped byte therefore still shows in the shortened checksum. The
    // buffer grows from 3 to 7 bytes.
    std::uint8_t fold = digest[3];
    for (int i = 4; i < 16; ++i)
        fold ^= digest[i];
    EXPECT_EQ(buffer.bytes(), (Bytes{'a', 'b', 'c', digest[0], digest[1], digest[2], fold}));
    // A successful check also removes the four checksum bytes, which is why the buffer is back to
    // "abc" on the next line.
    EXPECT_TRUE(md5->VerifyChecksum(*buffer.b));
    EXPECT_EQ(buffer.bytes(), text("abc"));

    // A size above the digest means the whole digest.
    md5->SetChecksumSize(40);
    EXPECT_EQ(md5->GetChecksumSize(), 16);
    md5->ReleaseRef();
}

TEST(Checksum, VerifyStripsAndRejects)
{
    auto* md5 = new net::MD5Checksum;
    md5->SetChecksumSize(4);

    Buf shortBuffer(text("abc"));
    // Three bytes cannot hold a 4-byte checksum, so the call fails before it strips anything and
    // the content stays whole.
    EXPECT_FALSE(md5->VerifyChecksum(*shortBuffer.b));  // shorter than the checksum
    EXPECT_EQ(shortBuffer.bytes(), text("abc"));

    Buf tampered(text("payload"));
    ASSERT_TRUE(md5->AppendChecksum(*tampered.b));
    // Flips the lowest bit of the second payload byte, turning 'a' (0x61) into 0x60, with the
    // checksum left intact.
    tampered.b->GetContentPtr()[1] ^= 0x01;
    EXPECT_FALSE(md5->VerifyChecksum(*tampered.b));
    // 7 payload bytes and 4 checksum bytes make 11. The failed check has still taken the 4 off, so
    // a caller must go by the return value and not by the size.
    EXPECT_EQ(tampered.b->GetContentSize(), 7u);  // stripped whatever the result

    Buf badChecksum(text("payload"));
    ASSERT_TRUE(md5->AppendChecksum(*badChecksum.b));
    // Index 10 is the last of the 11 bytes, the folded one, so this damages the checksum and
    // leaves the payload correct.
    badChecksum.b->GetContentPtr()[10] ^= 0x80;
    EXPECT_FALSE(md5->VerifyChecksum(*badChecksum.b));

    // No payload still gets a 4-byte checksum. A buffer exactly as long as the checksum is
    // therefore valid, unlike the 3-byte one above.
    Buf empty;
    ASSERT_TRUE(md5->AppendChecksum(*empty.b));
    EXPECT_TRUE(md5->VerifyChecksum(*empty.b));
    md5->ReleaseRef();
}

// RFC 2202, section 2. Keys outside 8..64 bytes are refused.
const struct {
    Bytes key;
    Bytes data;
    // Also decides which branch the test below takes. The 4-byte key "Jefe" and the 80-byte keys
    // fall outside the limits, so their rows hold null instead of the published digest.
    const char* digest;  // null: the key is refused
} kHMACCases[] = {
    {repeat(0x0b, 16), text("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
    {text("Jefe"), text("what do ya want for nothing?"), nullptr},
    {repeat(0xaa, 16), repeat(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6"},
    {fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), repeat(0xcd, 50),
     "697eaf0aca3a3aea3a75164746ffaa79"},
    {repeat(0x0c, 16), text("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c"},
    {repeat(0xaa, 80), text("Test Using Larger Than Block-Size Key - Hash Key First"), nullptr},
    {repeat(0xaa, 80), text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"), nullptr},
};

TEST(HMACMD5, RFC2202WithinTheKeyLimits)
{
    int index = 0;
    for (const auto& c : kHMACCases) {
        // Counts from 1, so a failure message names the position of the row in the table.
        SCOPED_TRACE(++index);
        auto* hmac = new net::HMACMD5;
        EXPECT_FALSE(hmac->IsReady());
        bool accepted = hmac->SetKey(key(c.key));
        // SetKey must succeed exactly for the rows with a digest, and IsReady must follow its
        // result: a refused first key leaves the object not ready.
        EXPECT_EQ(accepted, c.digest != nullptr);
        EXPECT_EQ(hmac->IsReady(), accepted);
        Buf data(c.data);
        if (accepted) {
            ASSERT_TRUE(hmac->AppendChecksum(*data.b));
            Bytes out = data.bytes();
            // The digest is appended after the data, so it starts at the data's length. It is read
            // from a copy because VerifyChecksum then strips it from the buffer.
            EXPECT_EQ(hex(out.data() + c.data.size(), 16), c.digest);
            EXPECT_TRUE(hmac->VerifyChecksum(*data.b));
        } else {
            // With no key accepted the call must fail and append nothing, so the data compares
            // equal to the input.
            EXPECT_FALSE(hmac->AppendChecksum(*data.b));
            EXPECT_EQ(data.bytes(), c.data);
        }
        hmac->ReleaseRef();
    }
}

TEST(HMACMD5, RefusedKeyKeepsTheOldOne)
{
    auto* hmac = new net::HMACMD5;
    ASSERT_TRUE(hmac->SetKey(key(repeat(0x0b, 16))));
    // 7 and 65 bytes are one below and one above the accepted range of 8 to 64.
    EXPECT_FALSE(hmac->SetKey(key(repeat(0x01, 7))));
    EXPECT_FALSE(hmac->SetKey(key(repeat(0x01, 65))));
    // An 8-byte key is the shortest accepted. The same expression then sets the 0x0b key again,
    // and the digest checked below depends on that being the last key set.
    EXPECT_TRUE(hmac->SetKey(key(repeat(0x01, 8))) && hmac->SetKey(key(repeat(0x0b, 16))));
    Buf data(text("Hi There"));
    ASSERT_TRUE(hmac->AppendChecksum(*data.b));
    // The vector from bytes() lives until the end of the full expression, so the pointer into it
    // stays valid while hex() runs. The offset 8 is the length of "Hi There".
    EXPECT_EQ(hex(data.bytes().data() + 8, 16), "9294727a3638bb1c13f48ef8158bfc9d");

    // A second key changes the result; going back restores it.
    Buf other(text("Hi There"));
    // 64 bytes is the longest key accepted. Both buffers hold the same text, so the difference
    // found below must lie in the digest.
    ASSERT_TRUE(hmac->SetKey(key(repeat(0xaa, 64))));
    ASSERT_TRUE(hmac->AppendChecksum(*other.b));
    EXPECT_NE(other.bytes(), data.bytes());
    hmac->ReleaseRef();
}

// RFC 6229: keystream bytes at chosen offsets for the keys 0x0102...
const struct {
    // Key length in bits: 40 means the five bytes 1 to 5, and 128 the sixteen bytes 1 to 16.
    std::uint32_t bits;
    // Position in the keystream of the first of the 16 bytes compared.
    std::uint32_t offset;
    const char* stream;
} kRC4Vectors[] = {
    {40, 0, "b2396305f03dc027ccc3524a0a1118a8"},    {40, 16, "6982944f18fc82d589c403a47a0d0919"},
    {40, 240, "28cb1132c96ce286421dcaadb8b69eae"},  {40, 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
    {40, 4080, "068326a2118416d21f9d04b2cd1ca050"}, {40, 4096, "ff25b58995996707e51fbdf08b34d875"},
    {56, 0, "293f02d47f37c9b633f2af5285feb46b"},    {56, 1520, "d2aa902bd42d0d7cfd340cd45810529f"},
    {56, 4096, "e74b0b9731227fd37c0ec08a47ddd8b8"}, {64, 0, "97ab8a1bf0afb96132f2f67258da15a8"},
    {64, 256, "d0a990ff2c05fef5b90373c9ff4b870a"},  {64, 1536, "8369e1a965610be887fbd0c79162aafb"},
    {80, 0, "ede3b04643e586cc907dc21851709902"},    {80, 240, "3cfd6cb58ee0fdde640176ad0000044d"},
    {80, 4080, "1f135ed14ce60a91369d2322bef25e3c"}, {128, 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {128, 16, "5248c4959014126a6e8a84f11d1a9e1c"},  {128, 1520, "b40110c4190b5622a96116b0017ed297"},
    {128, 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
};

TEST(RC4, RFC6229Keystreams)
{
    for (const auto& v : kRC4Vectors) {
        SCOPED_TRACE(std::to_string(v.bits) + " bits at " + std::to_string(v.offset));
        Bytes k;
        for (std::uint32_t i = 1; i <= v.bits / 8; ++i)
            k.push_back(static_cast<std::uint8_t>(i));
        auto* rc4 = new net::RC4Encryption;
        ASSERT_TRUE(rc4->SetKey(key(k)));
        // Zeros encipher to the keystream itself.
        Buf zeros(Bytes(v.offset + 16, 0));
        EXPECT_EQ(rc4->Encrypt(*zeros.b), 0u);
        EXPECT_EQ(hex(zeros.bytes().data() + v.offset, 16), v.stream);
        rc4->ReleaseRef();
    }
}

// The keystream position is not carried from one call to the next, so messages can be deciphered
// singly and in any order. It also means that equal plaintexts under one key give equal
// ciphertexts.
TEST(RC4, EveryCallRestartsTheKeystream)
{
    auto* rc4 = new net::RC4Encryption;
    ASSERT_TRUE(rc4->SetKey(key({1, 2, 3, 4, 5})));
    Bytes plain = text("attack at dawn, attack at dawn");
    Buf a(plain), b(plain);
    rc4->Encrypt(*a.b);
    rc4->Encrypt(*b.b);
    EXPECT_EQ(a.bytes(), b.bytes());  // same key, same stream
    EXPECT_NE(a.bytes(), plain);
    // Two Encrypt calls came before this one. Decrypt recovers the text because it too starts the
    // stream from the beginning.
    EXPECT_EQ(rc4->Decrypt(*a.b), 0u);
    EXPECT_EQ(a.bytes(), plain);

    // The two-buffer forms leave the input alone.
    Buf in(plain), out;
    EXPECT_EQ(rc4->Encrypt(*in.b, *out.b), 0u);
    EXPECT_EQ(in.bytes(), plain);
    // Compared with b because a was deciphered back to plain text above, while b still holds the
    // in-place ciphertext.
    EXPECT_EQ(out.bytes(), b.bytes());
    Buf back;
    EXPECT_EQ(rc4->Decrypt(*out.b, *back.b), 0u);
    EXPECT_EQ(back.bytes(), plain);
    rc4->ReleaseRef();
}

TEST(RC4, KeyLimitsKeepTheCurrentKey)
{
    // Is never given a key, so it keeps the built-in one and serves as the reference for what rc4
    // should still produce.
    auto* fresh = new net::RC4Encryption;
    auto* rc4 = new net::RC4Encryption;
    EXPECT_EQ(rc4->GetKey().GetLength(), 5u);  // the built-in key
    EXPECT_FALSE(rc4->SetKey(key({1, 2, 3, 4})));
    // 4 and 65 bytes lie just outside the accepted range; 5 and 64, used elsewhere in these tests,
    // are its ends.
    EXPECT_FALSE(rc4->SetKey(key(repeat(7, 65))));
    EXPECT_EQ(rc4->GetKey().GetLength(), 5u);
    Buf a(text("same stream")), b(text("same stream"));
    rc4->Encrypt(*a.b);
    fresh->Encrypt(*b.b);
    // The length check alone would miss a replaced key of the same length. Equal ciphertexts show
    // that the key bytes are unchanged too.
    EXPECT_EQ(a.bytes(), b.bytes());
    EXPECT_TRUE(rc4->SetKey(key(repeat(7, 64))));
    rc4->ReleaseRef();
    fresh->ReleaseRef();
}

// A cipher that gives only the two-buffer forms; the in-place forms come
// from the base.
class InvertCipher : public net::EncryptionAlgorithm {
public:
    InvertCipher() : EncryptionAlgorithm(1, 8) {}
    std::uint32_t Encrypt(const net::Buffer& input, net::Buffer& output) override
    {
        // Returns before the output is touched, so a failed call leaves the target as it was.
        if (fail)
            return 5;
        // Drops earlier content so the output holds this result alone. Input and output must be
        // different buffers, because the clearing comes before the input is read.
        output.Clear();
        for (std::uint32_t i = 0; i < input.GetContentSize(); ++i) {
            // The operand is widened to int before ~ is applied, so the cast cuts the result back
            // to a byte: 0x0F becomes 0xF0.
            std::uint8_t b = static_cast<std::uint8_t>(~input.GetContentPtr()[i]);
            output.Write(&b, 1);
        }
        return 0;
    }
    // Inverting twice restores the input, so both directions share one body and one fail switch.
    // Overriding these forms would hide the one-buffer overloads of the base, which the using
    // lines bring back.
    std::uint32_t Decrypt(const net::Buffer& input, net::Buffer& output) override { return Encrypt(input, output); }
    using EncryptionAlgorithm::Decrypt;
    using EncryptionAlgorithm::Encrypt;
    bool fail = false;
};

TEST(EncryptionAlgorithm, InPlaceFormsCopyBackOnlyOnSuccess)
{
    auto* cipher = new InvertCipher;
    Buf data({0x00, 0x0F});
    EXPECT_EQ(cipher->Encrypt(*data.b), 0u);
    EXPECT_EQ(data.bytes(), (Bytes{0xFF, 0xF0}));
    cipher->fail = true;
    // The base must pass the error 5 through and leave the data unchanged, here the two bytes from
    // the successful call above.
    EXPECT_EQ(cipher->Decrypt(*data.b), 5u);
    EXPECT_EQ(data.bytes(), (Bytes{0xFF, 0xF0}));

    char text[32];
    // "Encryption Error" has 16 characters and needs one more for the terminator, so a size of 17
    // is just enough and 16 is refused.
    EXPECT_TRUE(cipher->GetErrorString(0, text, 17));
    EXPECT_STREQ(text, "Encryption Error");
    EXPECT_FALSE(cipher->GetErrorString(0, text, 16));
    cipher->ReleaseRef();
}

TEST(Key, BytesTextAndResize)
{
    net::Key empty;
    EXPECT_EQ(empty.GetLength(), 0u);
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_STREQ(empty.ToString().CStr(), "");

    net::Key k = key({0x0A, 0xFF});
    EXPECT_STREQ(k.ToString().CStr(), "0aff");
    net::Key copy = k;
    // Growing keeps the existing bytes and fills the new ones with zeros; shrinking to 1 below
    // keeps the leading byte.
    ASSERT_TRUE(copy.Resize(4));
    EXPECT_STREQ(copy.ToString().CStr(), "0aff0000");
    ASSERT_TRUE(copy.Resize(1));
    EXPECT_STREQ(copy.ToString().CStr(), "0a");
    // The copy was resized twice, yet k still has its two bytes, so copies do not share their
    // data.
    EXPECT_STREQ(k.ToString().CStr(), "0aff");
    copy = k;
    EXPECT_TRUE(copy.Equals(k));
    // Resizing to 0 gives the same state as a default key: length 0 and a null data pointer.
    ASSERT_TRUE(copy.Resize(0));
    EXPECT_EQ(copy.GetData(), nullptr);
}

TEST(Key, RandomKeysDifferFromRunToRun)
{
    net::Key a = net::Key::GenerateRandom(16);
    net::Key b = net::Key::GenerateRandom(16);
    // The lengths are settled first, since keys of the wrong length could differ for that reason
    // alone.
    ASSERT_EQ(a.GetLength(), 16u);
    ASSERT_EQ(b.GetLength(), 16u);
    EXPECT_FALSE(a.Equals(b));  // equal by chance once in 2^128
    EXPECT_EQ(net::Key::GenerateRandom(0).GetLength(), 0u);
    EXPECT_EQ(net::Key::GenerateRandom(1000).GetLength(), 1000u);
}

}  // namespace
