/*
 * Derives a user key by iterated MD5 from a password or from an earlier key, at once or as a job
 * of a call context. The two string entries share deriveString and differ only in their iteration
 * count. For principal 1,500 that is 65,000 + 476 at once, or 65,000 by the default entry and the
 * other 476 by DeriveKeyFromKey.
 */
#include "net/services/tickets/key_derivation.h"

#include "net/crypto/checksum.h"
#include "net/runtime/buffer.h"

namespace net {

namespace {

// Each derivation hashes with its own object, so derivations on several
// threads never share one.
bool deriveString(CallContext* call, const char* text, std::uint32_t iterations, Key* out)
{
    MD5Checksum* algorithm = out ? new MD5Checksum : nullptr;
    if (!algorithm)
        return false;
    bool ok;
    if (call) {
        // True here means only that the job was created: the key arrives later, so out has to
        // outlive the job.
        ok = algorithm->CreateDeriveKeyJobOverString(call, text ? text : "", iterations, out, nullptr);
    } else {
        *out = algorithm->ComputeOverString(text ? text : "", iterations);
        ok = !out->IsEmpty();
    }
    algorithm->ReleaseRef();
    return ok;
}

}  // namespace

bool MD5KeyDerivation::DeriveKeyFromString(CallContext* call, std::uint32_t pid, const char* text, Key* out)
{
    return deriveString(call, text, IterationsFor(pid), out);
}

bool MD5KeyDerivation::DeriveKeyFromStringDefault(CallContext* call, const char* text, Key* out)
{
    return deriveString(call, text, kBaseIterations, out);
}

bool MD5KeyDerivation::DeriveKeyFromKey(CallContext* call, std::uint32_t pid, const Key& key, Key* out)
{
    if (!out)
        return false;
    Buffer input(key.GetLength() ? key.GetLength() : 1);
    if (key.GetLength() && !input.Write(key.GetData(), key.GetLength()))
        return false;
    // The count is 0 when the principal id is a multiple of 1,024, such as 2,048.
    std::uint32_t iterations = pid % kModulus;
    MD5Checksum* algorithm = new MD5Checksum;
    if (!algorithm)
        return false;
    bool ok;
    if (call) {
        ok = algorithm->CreateDeriveKeyJob(call, input, iterations, out, nullptr);
    } else {
        *out = algorithm->DeriveKey(input, iterations);
        ok = !out->IsEmpty();
    }
    algorithm->ReleaseRef();
    return ok;
}

}  // namespace net
