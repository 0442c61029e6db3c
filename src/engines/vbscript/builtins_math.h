// Conversion and math functions of the library: CCur, CDate, CSng, Hex, Oct,
// Fix, Int, Round, Abs, Sgn, Sqr, Exp, Log, Sin, Cos, Tan, Atn, Rnd and the
// seeding behind Randomize, IsDate and IsNumeric. Arithmetic on variants goes
// through the automation layer (VarFix, VarInt, VarRound, VarAbs).
//
// Rnd is the classic 24-bit linear congruential generator: each step is
// seed = (seed * 0x43FD43FD + 0xC39EC3) mod 2^24 and the value seed / 2^24.
// Its state belongs to the thread, as an engine runs on one thread; a fresh
// thread starts from the documented seed so unseeded runs repeat.
#pragma once

#include <cstdint>

#include "engines/vbscript/builtins.h"

namespace vbs::builtin {

// Rnd's generator, exposed for tests.
float NextRandom(bool hasArgument, float argument);
void SeedRandom(bool hasArgument, double argument);

// Randomize [number]: the body behind the Randomize statement's builtin.
void SeedRandomFromArgs(CallContext& ctx, com::VARIANT* args, uint32_t count);

#define VBS_MATH_BUILTIN(name) void name(CallContext& ctx, com::VARIANT* args, uint32_t count, com::Variant* result)

VBS_MATH_BUILTIN(CCur);
VBS_MATH_BUILTIN(CDate);
VBS_MATH_BUILTIN(CSng);
VBS_MATH_BUILTIN(Hex);
VBS_MATH_BUILTIN(Oct);
VBS_MATH_BUILTIN(Fix);
VBS_MATH_BUILTIN(Int);
VBS_MATH_BUILTIN(Round);
VBS_MATH_BUILTIN(Abs);
VBS_MATH_BUILTIN(RGB);
VBS_MATH_BUILTIN(Sgn);
VBS_MATH_BUILTIN(Sqr);
VBS_MATH_BUILTIN(Exp);
VBS_MATH_BUILTIN(Log);
VBS_MATH_BUILTIN(Sin);
VBS_MATH_BUILTIN(Cos);
VBS_MATH_BUILTIN(Tan);
VBS_MATH_BUILTIN(Atn);
VBS_MATH_BUILTIN(Rnd);
VBS_MATH_BUILTIN(IsDate);
VBS_MATH_BUILTIN(IsNumeric);

#undef VBS_MATH_BUILTIN

}  // namespace vbs::builtin
