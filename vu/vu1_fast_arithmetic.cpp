// The arithmetic handlers of the VU1 fast path: ADD, SUB, MUL, MADD and MSUB
// in their seven operand forms into fd or ACC, OPMULA and OPMSUB, MAX and
// MINI, ITOF, FTOI, ABS and CLIP.

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "vu/vu1_fast_handlers.h"
#include "vu/vu1_fast_simd.h"
#include "vu/vu_core.h"
#include "vu/vu_fmac.h"
#include "vu/vu_fp_environment.h"

using namespace vu1_simd;

namespace {

enum Operation : uint32_t { kAdd, kSub, kMul, kMadd, kMsub, kOperationCount };
enum Form : uint32_t { kBroadcastX, kBroadcastY, kBroadcastZ, kBroadcastW, kVector, kQ, kI, kFormCount };

template <uint32_t FormValue>
__m128 secondOperand(const Vu1FastState& state, const Vu1FastOp& op) {
    // Q and I are clamped as the other operands are (an infinity or NaN
    // pattern reads as the signed maximum), as the interpreter reads them.
    if constexpr (FormValue == kQ) return clamp(_mm_set1_ps(std::bit_cast<float>(state.regs->q)));
    if constexpr (FormValue == kI) return clamp(_mm_set1_ps(std::bit_cast<float>(state.regs->i)));
    const __m128 ft = clamp(load(op.src2));
    if constexpr (FormValue == kVector) return ft;
    return _mm_shuffle_ps(ft, ft, FormValue * 0x55);
}

// Lanes whose exponent field is 0 or at least 254: a value there may come
// from an exact result that overflowed or fell below the smallest normal.
inline uint32_t edgeLanes(__m128 v) {
    const __m128i exponent = _mm_and_si128(_mm_srli_epi32(bitsOf(v), 23), _mm_set1_epi32(0xFF));
    const __m128i low = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
    const __m128i high = _mm_cmpgt_epi32(exponent, _mm_set1_epi32(253));
    return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(low, high))));
}

// The settling of lanes whose exact value is plainly out of range, without
// the interpreter's environment: the value in double precision (the product
// of two floats is exact there, a sum within one part in 2^52) decides it
// wherever it is far enough from the edges of the float range that the
// interpreter's extended-precision value, rounded toward zero, lies on the
// same side: beyond the largest finite by more than one part in 2^20 gives
// the signed maximum, a nonzero value below the smallest normal by as much
// the signed zero, an exact zero the zero of the extended sum's sign (the
// same rules in both precisions). Any masked lane nearer an edge, or in
// range, where the float result itself is the answer, leaves the whole
// operation to the exact settling. False then.
// The float rule on clamped lanes: a denormal reads as the signed zero.
inline __m128 zeroDenormals(__m128 v) {
    const __m128i bits = bitsOf(v);
    const __m128i exponentZero = _mm_cmpeq_epi32(_mm_and_si128(bits, _mm_set1_epi32(0x7F800000)), _mm_setzero_si128());
    const __m128i sign = _mm_and_si128(bits, _mm_set1_epi32(INT32_MIN));
    return _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(exponentZero, sign), _mm_andnot_si128(exponentZero, bits)));
}

// Two lanes of an operation in double precision.
template <uint32_t Kind>
inline __m128d plainValue(__m128d x, __m128d y, __m128d z) {
    if constexpr (Kind == kAdd) return _mm_add_pd(x, y);
    if constexpr (Kind == kSub) return _mm_sub_pd(x, y);
    if constexpr (Kind == kMul) return _mm_mul_pd(x, y);
    if constexpr (Kind == kMadd) return _mm_add_pd(z, _mm_mul_pd(x, y));
    if constexpr (Kind == kMsub) return _mm_sub_pd(z, _mm_mul_pd(x, y));
}

// All-ones words in the lanes of a 4-bit lane set (lane 0 = bit 0).
alignas(16) constexpr int32_t kLaneWords[16][4] = {
    {0, 0, 0, 0},   {-1, 0, 0, 0},   {0, -1, 0, 0},   {-1, -1, 0, 0},   {0, 0, -1, 0},   {-1, 0, -1, 0},
    {0, -1, -1, 0}, {-1, -1, -1, 0}, {0, 0, 0, -1},   {-1, 0, 0, -1},   {0, -1, 0, -1},  {-1, -1, 0, -1},
    {0, 0, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};
inline __m128i laneWords(uint32_t lanes) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneWords[lanes & 15])); }

template <uint32_t Kind, bool CrossedW>
[[gnu::noinline]] bool settlePlainLanes(__m128& result, __m128 a, __m128 b, __m128 acc, uint32_t mask) {
    if (!vuPlainSettlingAllowed()) return false;
    const __m128d kAboveLargest = _mm_set1_pd(double(std::numeric_limits<float>::max()) * (1.0 + 0x1p-20));
    const __m128d kBelowSmallest = _mm_set1_pd(0x1p-126 * (1.0 - 0x1p-20));
    const __m128d kMagnitude = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
    // Operands already clamped (no infinity or NaN); their denormals read as zeros.
    a = zeroDenormals(a);
    b = zeroDenormals(b);
    acc = zeroDenormals(acc);
    const __m128d low = plainValue<Kind>(_mm_cvtps_pd(a), _mm_cvtps_pd(b), _mm_cvtps_pd(acc));
    __m128d high = plainValue<Kind>(_mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_cvtps_pd(_mm_movehl_ps(b, b)),
                                    _mm_cvtps_pd(_mm_movehl_ps(acc, acc)));
    if constexpr (CrossedW) high = _mm_and_pd(high, _mm_castsi128_pd(_mm_set_epi64x(0, -1)));  // w is +0
    const __m128d lowMagnitude = _mm_and_pd(low, kMagnitude);
    const __m128d highMagnitude = _mm_and_pd(high, kMagnitude);
    const uint32_t big = uint32_t(_mm_movemask_pd(_mm_cmpgt_pd(lowMagnitude, kAboveLargest))) |
                         uint32_t(_mm_movemask_pd(_mm_cmpgt_pd(highMagnitude, kAboveLargest))) << 2;
    const uint32_t small = uint32_t(_mm_movemask_pd(_mm_cmplt_pd(lowMagnitude, kBelowSmallest))) |
                           uint32_t(_mm_movemask_pd(_mm_cmplt_pd(highMagnitude, kBelowSmallest))) << 2;
    const uint32_t lanes = kReversed[mask & 15];  // x = lane 0
    if (((big | small) & lanes) != lanes) return false;
    // The sign of each lane's value (that of an exact zero included), with the
    // maximum's magnitude where it is beyond the range.
    const __m128i signs = _mm_and_si128(bitsOf(_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high))),
                                        _mm_set1_epi32(INT32_MIN));
    const __m128i settled = _mm_or_si128(signs, _mm_and_si128(laneWords(big), _mm_set1_epi32(kVuMaxMagnitude)));
    const __m128i keep = laneWords(lanes);
    result = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(keep, settled), _mm_andnot_si128(keep, bitsOf(result))));
    return true;
}

// Lanes near the ends of the range are settled by the interpreter's own lane
// arithmetic (vu_fmac): operands by the float rule (a denormal reads as the
// signed zero), the product rounded toward zero with denormal results kept
// before the add, and the exact value's fixes (the signed maximum beyond the
// largest finite, the signed zero below the smallest normal). That runs in
// the interpreter's environment (the caller's, toward zero), not the fast
// path's control word, which flushes denormal results.
[[gnu::noinline]] __m128 settleEdgeLanes(__m128 result, __m128 a, __m128 b, __m128 acc, uint32_t kind,
                                         bool crossedW, uint32_t mask) {
    static constexpr VuFmacKind kKinds[] = {VuFmacKind::Add, VuFmacKind::Sub, VuFmacKind::Mul, VuFmacKind::Madd,
                                            VuFmacKind::Msub};
    uint32_t ab[4], bb[4], cb[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ab), bitsOf(a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bb), bitsOf(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb), bitsOf(acc));
    VuFmacOperands ops;
    ops.kind = kKinds[kind];
    ops.crossedW = crossedW;
    for (int lane = 0; lane < 4; ++lane) {
        ops.a[lane] = std::bit_cast<float>(vuClampFloat(ab[lane]));
        ops.b[lane] = std::bit_cast<float>(vuClampFloat(bb[lane]));
        ops.acc[lane] = std::bit_cast<float>(vuClampFloat(cb[lane]));
    }
    VuVector settled;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(settled.u), bitsOf(result));
    uint8_t nibbles[4];
    // The interpreter's environment: the caller's, toward zero for the float
    // and the extended-precision arithmetic alike (set up once per run).
    {
        const VuSettleScope settle;
        settleFmacLanes(ops, uint8_t(mask), settled, nibbles);
    }
    return _mm_loadu_ps(reinterpret_cast<const float*>(settled.u));
}

template <uint32_t OperationValue, uint32_t FormValue, bool ToAcc>
const Vu1FastOp* arithmetic(Vu1FastState& state, const Vu1FastOp& op) {
    const __m128 fs = clamp(load(op.src1));
    const __m128 b = secondOperand<FormValue>(state, op);
    __m128 result;
    __m128 acc = _mm_setzero_ps();
    uint32_t edges = 0;
    if constexpr (OperationValue == kAdd) result = _mm_add_ps(fs, b);
    if constexpr (OperationValue == kSub) result = _mm_sub_ps(fs, b);
    if constexpr (OperationValue == kMul) result = _mm_mul_ps(fs, b);
    if constexpr (OperationValue == kMadd || OperationValue == kMsub) {
        acc = clamp(load(state.regs->acc.u));
        const __m128 product = _mm_mul_ps(fs, b);  // rounded before the add
        result = OperationValue == kMadd ? _mm_add_ps(acc, product) : _mm_sub_ps(acc, product);
        edges = edgeLanes(product) | edgeLanes(acc);
    }
    edges |= edgeLanes(result);
    if ((kReversed[edges] & op.mask) && !settlePlainLanes<OperationValue, false>(result, fs, b, acc, op.mask)) {
        result = settleEdgeLanes(result, fs, b, acc, OperationValue, false, op.mask);
    }
    if (op.flags & 1) state.macRing[op.slot & 15] = macFlag(result, op.mask);
    maskedWrite(ToAcc ? static_cast<void*>(state.regs->acc.u) : static_cast<void*>(op.dst), result, op.mask);
    return &op + 1;
}

template <uint32_t OperationValue, bool ToAcc, uint32_t... Forms>
constexpr std::array<Vu1FastHandler, kFormCount> formRow(std::integer_sequence<uint32_t, Forms...>) {
    return {&arithmetic<OperationValue, Forms, ToAcc>...};
}

template <bool ToAcc, uint32_t... Operations>
constexpr std::array<std::array<Vu1FastHandler, kFormCount>, kOperationCount> operationTable(
    std::integer_sequence<uint32_t, Operations...>) {
    return {formRow<Operations, ToAcc>(std::make_integer_sequence<uint32_t, kFormCount>{})...};
}

constexpr auto kToRegister = operationTable<false>(std::make_integer_sequence<uint32_t, kOperationCount>{});
constexpr auto kToAcc = operationTable<true>(std::make_integer_sequence<uint32_t, kOperationCount>{});

// x = fs.y * ft.z, y = fs.z * ft.x, z = fs.x * ft.y, w = 0.
__m128 crossedProduct(const Vu1FastOp& op) {
    const __m128 fs = clamp(load(op.src1));
    const __m128 ft = clamp(load(op.src2));
    const __m128 a = _mm_shuffle_ps(fs, fs, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 b = _mm_shuffle_ps(ft, ft, _MM_SHUFFLE(3, 1, 0, 2));
    return _mm_mul_ps(a, b);
}

const __m128 kZeroW = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));

template <bool TakeMax, uint32_t FormValue>
const Vu1FastOp* minMax(Vu1FastState& state, const Vu1FastOp& op) {
    const __m128 fs = normalise(load(op.src1));
    __m128 b;
    if constexpr (FormValue == kI) {
        b = _mm_set1_ps(std::bit_cast<float>(state.regs->i));
    } else {
        const __m128 ft = normalise(load(op.src2));
        b = FormValue == kVector ? ft : _mm_shuffle_ps(ft, ft, FormValue * 0x55);
    }
    // On a tie (+0 against -0 included) the B lane is taken.
    const __m128 pick = TakeMax ? _mm_cmpgt_ps(fs, b) : _mm_cmplt_ps(fs, b);
    maskedWrite(op.dst, _mm_or_ps(_mm_and_ps(pick, fs), _mm_andnot_ps(pick, b)), op.mask);
    return &op + 1;
}

template <bool TakeMax>
constexpr std::array<Vu1FastHandler, 6> kMinMax = {&minMax<TakeMax, kBroadcastX>, &minMax<TakeMax, kBroadcastY>,
                                                   &minMax<TakeMax, kBroadcastZ>, &minMax<TakeMax, kBroadcastW>,
                                                   &minMax<TakeMax, kVector>,     &minMax<TakeMax, kI>};

constexpr float kItofScale[4] = {1.0f, 1.0f / 16.0f, 1.0f / 4096.0f, 1.0f / 32768.0f};
constexpr float kFtoiScale[4] = {1.0f, 16.0f, 4096.0f, 32768.0f};

template <int Scale>
const Vu1FastOp* itof(Vu1FastState&, const Vu1FastOp& op) {
    const __m128 converted = _mm_cvtepi32_ps(loadBits(op.src1));
    maskedWrite(op.dst, _mm_mul_ps(converted, _mm_set1_ps(kItofScale[Scale])), op.mask);
    return &op + 1;
}

template <int Scale>
const Vu1FastOp* ftoi(Vu1FastState&, const Vu1FastOp& op) {
    const __m128 scaled = _mm_mul_ps(normalise(load(op.src1)), _mm_set1_ps(kFtoiScale[Scale]));
    const __m128i truncated = _mm_cvttps_epi32(scaled);  // 0x80000000 at or below -2^31
    const __m128i high = _mm_castps_si128(_mm_cmpge_ps(scaled, _mm_set1_ps(2147483648.0f)));
    const __m128i result = _mm_or_si128(_mm_and_si128(high, _mm_set1_epi32(0x7FFFFFFF)), _mm_andnot_si128(high, truncated));
    maskedWrite(op.dst, result, op.mask);
    return &op + 1;
}

}  // namespace

Vu1FastHandler Vu1FastPath::selectArithmeticHandler(uint32_t operation, uint32_t operandForm, bool toAcc) {
    const uint32_t row = operation < kOperationCount ? operation : kAdd;
    const uint32_t form = operandForm < kI ? operandForm : kI;
    return toAcc ? kToAcc[row][form] : kToRegister[row][form];
}

Vu1FastHandler Vu1FastPath::selectMinMaxHandler(bool takeMax, uint32_t operandForm) {
    const uint32_t form = operandForm < 5 ? operandForm : 5;
    return takeMax ? kMinMax<true>[form] : kMinMax<false>[form];
}

Vu1FastHandler Vu1FastPath::itofHandler(uint32_t scaleIndex) {
    static constexpr Vu1FastHandler kHandlers[4] = {&itof<0>, &itof<1>, &itof<2>, &itof<3>};
    return kHandlers[scaleIndex & 3];
}

Vu1FastHandler Vu1FastPath::ftoiHandler(uint32_t scaleIndex) {
    static constexpr Vu1FastHandler kHandlers[4] = {&ftoi<0>, &ftoi<1>, &ftoi<2>, &ftoi<3>};
    return kHandlers[scaleIndex & 3];
}

const Vu1FastOp* Vu1FastPath::opmula(Vu1FastState& state, const Vu1FastOp& op) {
    __m128 result = _mm_and_ps(crossedProduct(op), kZeroW);
    if (kReversed[edgeLanes(result) & 7] & op.mask) {
        const __m128 fs = clamp(load(op.src1)), ft = clamp(load(op.src2));
        const __m128 a = _mm_shuffle_ps(fs, fs, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 b = _mm_shuffle_ps(ft, ft, _MM_SHUFFLE(3, 1, 0, 2));
        if (!settlePlainLanes<kMul, true>(result, a, b, _mm_setzero_ps(), op.mask)) {
            result = settleEdgeLanes(result, a, b, _mm_setzero_ps(), kMul, true, op.mask);
        }
    }
    if (op.flags & 1) state.macRing[op.slot & 15] = macFlag(result, op.mask);
    maskedWrite(state.regs->acc.u, result, op.mask);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::opmsub(Vu1FastState& state, const Vu1FastOp& op) {
    const __m128 acc = clamp(load(state.regs->acc.u));
    const __m128 product = crossedProduct(op);
    __m128 result = _mm_and_ps(_mm_sub_ps(acc, product), kZeroW);
    if (kReversed[(edgeLanes(product) | edgeLanes(acc) | edgeLanes(result)) & 7] & op.mask) {
        const __m128 fs = clamp(load(op.src1)), ft = clamp(load(op.src2));
        const __m128 a = _mm_shuffle_ps(fs, fs, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 b = _mm_shuffle_ps(ft, ft, _MM_SHUFFLE(3, 1, 0, 2));
        if (!settlePlainLanes<kMsub, true>(result, a, b, acc, op.mask)) {
            result = settleEdgeLanes(result, a, b, acc, kMsub, true, op.mask);
        }
    }
    if (op.flags & 1) state.macRing[op.slot & 15] = macFlag(result, op.mask);
    maskedWrite(op.dst, result, op.mask);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::abs(Vu1FastState&, const Vu1FastOp& op) {
    const __m128 magnitude = _mm_and_ps(normalise(load(op.src1)), _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    maskedWrite(op.dst, magnitude, op.mask);
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::clip(Vu1FastState& state, const Vu1FastOp& op) {
    const VuVector& fs = *op.src1;
    const uint32_t w = op.src2->u[3];
    const int32_t bound = static_cast<int32_t>(vuExponent(w) == 0 ? 0x007FFFFFu : w & 0x7FFFFFFFu);
    uint32_t judgement = 0;
    for (int lane = 0; lane < 3; ++lane) {
        if (static_cast<int32_t>(fs.u[lane]) > bound) judgement |= 1u << (2 * lane);
        if (static_cast<int32_t>(fs.u[lane] ^ kVuSignBit) > bound) judgement |= 2u << (2 * lane);
    }
    state.clip = ((state.clip << 6) | judgement) & 0xFFFFFF;
    state.clipRing[op.slot & 7] = state.clip;
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::commitMacFlag(Vu1FastState& state, const Vu1FastOp& op) {
    state.regs->macFlag = state.macRing[op.slot & 15];
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::commitClipFlag(Vu1FastState& state, const Vu1FastOp& op) {
    state.regs->clipFlag = state.clipRing[op.slot & 7];
    return &op + 1;
}

const Vu1FastOp* Vu1FastPath::commitQ(Vu1FastState& state, const Vu1FastOp& op) {
    state.regs->q = state.pendingQ;
    return &op + 1;
}

VuVector& vu1DiscardRegister() {
    static VuVector discard;
    return discard;
}
