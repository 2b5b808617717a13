// Pixel shader token streams written by hand, in the published encoding.
#pragma once

#include <cstring>
#include <vector>

#include "platform/d3d8/d3d8.h"

namespace ps {

constexpr DWORD version10 = 0xFFFF0100u;
constexpr DWORD version11 = 0xFFFF0101u;
constexpr DWORD end = 0x0000FFFFu;

enum Op : DWORD { nop = 0, mov = 1, add = 2, sub = 3, mad = 4, mul = 5, dp3 = 8, lrp = 18, texkill = 65, tex = 66,
                  cnd = 80, def = 81 };
enum Reg : DWORD { r = 0, v = 1, c = 2, t = 3 };
enum Mod : DWORD { none = 0, neg = 1, bias = 2, biasNeg = 3, bx2 = 4, bx2Neg = 5, comp = 6 };

constexpr DWORD rgb = 0x7;
constexpr DWORD alpha = 0x8;
constexpr DWORD all = 0xF;
constexpr DWORD identity = 0xE4;
constexpr DWORD replicateAlpha = 0xFF;

inline DWORD op(Op o, bool coIssue = false)
{
    return o | (coIssue ? 0x40000000u : 0u);
}

inline DWORD dst(Reg type, DWORD n, DWORD mask = all, bool saturate = false, DWORD shift = 0)
{
    return 0x80000000u | (type << 28) | n | (mask << 16) | (saturate ? 1u << 20 : 0u) | (shift << 24);
}

inline DWORD src(Reg type, DWORD n, DWORD swizzle = identity, Mod mod = none)
{
    return 0x80000000u | (type << 28) | n | (swizzle << 16) | (static_cast<DWORD>(mod) << 24);
}

inline DWORD f(float value)
{
    DWORD bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// rgb: T1 x T1.a x C + T0 x D; alpha: T0 x D.
inline std::vector<DWORD> environmentOverTexture()
{
    return {version10,
            op(tex), dst(t, 0),
            op(tex), dst(t, 1),
            op(mul), dst(r, 1), src(t, 1), src(t, 1, replicateAlpha),
            op(mul), dst(r, 0), src(t, 0), src(v, 0),
            op(mad), dst(r, 0, rgb), src(r, 1), src(c, 0), src(r, 0),
            end};
}

// D x (T0 x (1 - T0.a) + T1 x T1.a), with the last multiply's alpha co-issued.
inline std::vector<DWORD> bump()
{
    return {version10,
            op(tex), dst(t, 0),
            op(tex), dst(t, 1),
            op(mul), dst(r, 1), src(t, 1), src(t, 1, replicateAlpha),
            op(mad), dst(r, 0), src(t, 0), src(t, 0, replicateAlpha, comp), src(r, 1),
            op(mul), dst(r, 0, rgb), src(r, 0), src(v, 0),
            op(mul, true), dst(r, 0, alpha), src(r, 0), src(v, 0),
            end};
}

}  // namespace ps
