// Little-endian cursors over a record's bytes, so that a record's layout is
// written once as a walk over its fields and the same walk reads and writes
// it. The reader never reads past its bytes: a short input makes it fail.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

class RecordWriter {
public:
    explicit RecordWriter(std::uint8_t* out) : out_(out) {}
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out_[at_++] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void u16(std::uint16_t v)
    {
        out_[at_++] = static_cast<std::uint8_t>(v);
        out_[at_++] = static_cast<std::uint8_t>(v >> 8);
    }
    void i32(const std::int32_t& v) { u32(static_cast<std::uint32_t>(v)); }
    void word(const std::uint32_t& v) { u32(v); }
    void f32(const float& v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void bytes(const void* data, std::size_t n)
    {
        std::memcpy(out_ + at_, data, n);
        at_ += n;
    }
    std::size_t size() const { return at_; }

private:
    std::uint8_t* out_;
    std::size_t at_ = 0;
};

class RecordReader {
public:
    RecordReader(const std::uint8_t* in, std::size_t size) : in_(in), size_(size) {}
    std::uint32_t u32()
    {
        if (!take(4))
            return 0;
        const std::uint8_t* p = in_ + at_ - 4;
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    std::uint16_t u16()
    {
        if (!take(2))
            return 0;
        return static_cast<std::uint16_t>(in_[at_ - 2] | in_[at_ - 1] << 8);
    }
    void i32(std::int32_t& v) { v = static_cast<std::int32_t>(u32()); }
    void word(std::uint32_t& v) { v = u32(); }
    void f32(float& v) { v = std::bit_cast<float>(u32()); }
    void bytes(void* data, std::size_t n)
    {
        if (take(n))
            std::memcpy(data, in_ + at_ - n, n);
    }
    // False once a read ran past the end.
    bool ok() const { return ok_; }
    std::size_t position() const { return at_; }

private:
    bool take(std::size_t n)
    {
        if (!ok_ || n > size_ - at_) {
            ok_ = false;
            return false;
        }
        at_ += n;
        return true;
    }
    const std::uint8_t* in_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};
