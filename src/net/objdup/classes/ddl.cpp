/*
 * Converts single field values to and from a message and formats them as text for tracing. The
 * templates in ddl.h choose the overload by the member's type and stop at the first one that
 * returns false. No type tag is written, so each ReadValue must consume exactly what the
 * WriteValue of the same type appends.
 */
#include "net/objdup/classes/ddl.h"

#include <cinttypes>
#include <vector>

namespace net::ddl {

bool WriteValue(Message& m, std::uint8_t v)
{
    return m.AppendU8(v);
}

bool WriteValue(Message& m, std::uint16_t v)
{
    return m.AppendU16(v);
}

bool WriteValue(Message& m, std::uint32_t v)
{
    return m.AppendU32(v);
}

bool WriteValue(Message& m, std::uint64_t v)
{
    return m.AppendU64(v);
}

bool WriteValue(Message& m, std::int32_t v)
{
    // Keeps the two's complement bits: -1 travels as 0xFFFFFFFF and is cast back on reading.
    return m.AppendU32(static_cast<std::uint32_t>(v));
}

bool WriteValue(Message& m, float v)
{
    std::uint32_t bits;
    // Copies the bit pattern, where a cast would convert the number: 1.5f becomes 0x3FC00000.
    std::memcpy(&bits, &v, sizeof bits);
    return m.AppendU32(bits);
}

bool WriteValue(Message& m, double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return m.AppendU64(bits);
}

bool WriteValue(Message& m, bool v)
{
    return m.AppendBool(v);
}

bool WriteValue(Message& m, const String& v)
{
    // Null is a bare length 0, while an empty string counts its zero and has length 1, so the
    // reader can tell them apart.
    if (v.IsNull())
        return m.AppendU16(0);
    return m.AppendCString(v.CStr());
}

bool ReadValue(Message& m, std::uint8_t& v)
{
    return m.ExtractU8(&v);
}

bool ReadValue(Message& m, std::uint16_t& v)
{
    return m.ExtractU16(&v);
}

bool ReadValue(Message& m, std::uint32_t& v)
{
    return m.ExtractU32(&v);
}

bool ReadValue(Message& m, std::uint64_t& v)
{
    return m.ExtractU64(&v);
}

bool ReadValue(Message& m, std::int32_t& v)
{
    std::uint32_t bits;
    // Extracted into a local, so v keeps its old value on failure.
    if (!m.ExtractU32(&bits))
        return false;
    v = static_cast<std::int32_t>(bits);
    return true;
}

bool ReadValue(Message& m, float& v)
{
    std::uint32_t bits;
    if (!m.ExtractU32(&bits))
        return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
}

bool ReadValue(Message& m, double& v)
{
    std::uint64_t bits;
    if (!m.ExtractU64(&bits))
        return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
}

bool ReadValue(Message& m, bool& v)
{
    return m.ExtractBool(&v);
}

bool ReadValue(Message& m, String& v)
{
    std::uint16_t length;
    if (!m.ExtractU16(&length))
        return false;
    if (length == 0) {
        v = String(nullptr);
        return true;
    }
    Buffer* buffer = m.GetBuffer();
    // Summed in 64 bits so it cannot wrap. With the read position at 10 and length 5, the content
    // must reach at least 15.
    std::uint64_t end = static_cast<std::uint64_t>(m.GetReadPosition()) + length;
    if (!buffer || end > buffer->GetContentSize()) {
        // Nothing is copied; the message records the overrun.
        std::uint8_t none;
        m.ExtractU8Array(&none, length);
        return false;
    }
    std::vector<char> text(length);
    // The String is built from a bare char pointer, so without a final zero it would read past the
    // vector. Length is nonzero here, which keeps length - 1 in range.
    if (!m.ExtractU8Array(reinterpret_cast<std::uint8_t*>(text.data()), length) || text[length - 1] != '\0')
        return false;
    v = String(text.data());
    return true;
}

void TraceValue(String& out, std::uint8_t v)
{
    out.Format("%u", static_cast<unsigned>(v));
}

void TraceValue(String& out, std::uint16_t v)
{
    out.Format("%u", static_cast<unsigned>(v));
}

void TraceValue(String& out, std::uint32_t v)
{
    out.Format("%u", v);
}

void TraceValue(String& out, std::uint64_t v)
{
    // PRIu64 supplies the length modifier that fits uint64_t on each platform.
    out.Format("%" PRIu64, v);
}

void TraceValue(String& out, std::int32_t v)
{
    out.Format("%d", v);
}

void TraceValue(String& out, float v)
{
    // %g keeps six significant digits, so 1234567 shows as 1.23457e+06.
    out.Format("%g", static_cast<double>(v));
}

void TraceValue(String& out, double v)
{
    out.Format("%g", v);
}

void TraceValue(String& out, bool v)
{
    out.Format("%d", v ? 1 : 0);
}

void TraceValue(String& out, const String& v)
{
    // A null pointer must not reach %s, so a null string traces like an empty one.
    out.Format("%s", v.CStr() ? v.CStr() : "");
}

}  // namespace net::ddl
