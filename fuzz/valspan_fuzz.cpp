// Fuzz target for valspan: any argument count, output count, class, shape
// and values. Every call is checked against the documented checks in order
// and, when it succeeds, against the literal scan: both results bit for bit,
// each one an element of the input; the kernel of every instruction set this
// machine runs is also run on the same data and compared the same way.
#include "fuzz_support.hpp"
#include "valspan_core.hpp"
#include "valspan_literal.hpp"

namespace {

constexpr const char *kName = "valspan";

// The message of the first check the call must fail, or null.
const char *expected_error(int32_t nlhs, const fuzz::Inputs &in,
                           const mexhost::CallOptions &options) {
  if (in.size() != 1) return "requires 1 argument.";
  if (!fuzz::is_real_double(in[0])) return "MTX arg must be a real non-sparse matrix.";
  if (fuzz::element_count(in[0]) > INT32_MAX) return "MTX arg must have fewer than 2^31 elements.";
  if (options.fail_create_at == 0 || (options.fail_create_at == 1 && nlhs >= 2))
    return "Error allocating result matrix";
  if (nlhs > 2) return fuzz::kUnassigned;  // the host's complaint: two outputs at most
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::plugin(kName);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Reader reader(data, size);
  const mexhost::CallOptions options = fuzz::any_options(reader);
  const int32_t nlhs = reader.in_range(0, 3);
  const int32_t nrhs = reader.chance(90) ? 1 : reader.in_range(0, 3);
  fuzz::Inputs in;
  for (int32_t k = 0; k < nrhs; ++k) in.add(fuzz::any_array(reader));

  const mexhost::CallResult r = fuzz::call(kName, nlhs, in, options);
  const char *error = expected_error(nlhs, in, options);
  if (error != nullptr) {
    FUZZ_CHECK(r.failed && r.error == error, "expected \"%s\", got %s \"%s\"", error,
               r.failed ? "the error" : "success", r.error.c_str());
    return 0;
  }
  FUZZ_CHECK(!r.failed, "unexpected error \"%s\"", r.error.c_str());
  FUZZ_CHECK(r.lines.empty(), "printed \"%s\"", r.console.c_str());
  FUZZ_CHECK(r.outputs.size() == (nlhs < 2 ? 1u : 2u), "%zu outputs for nlhs %d",
             r.outputs.size(), nlhs);

  const std::vector<double> x = fuzz::values_of(in[0]);
  const std::vector<int32_t> shape = x.empty() ? std::vector<int32_t>{0, 0}
                                               : std::vector<int32_t>{1, 1};
  for (const mexhost::Array &out : r.outputs)
    FUZZ_CHECK(fuzz::dims_of(out.get()) == shape, "output of size %s for %zu elements",
               fuzz::shape_text(fuzz::dims_of(out.get())).c_str(), x.size());
  if (x.empty()) return 0;

  const valspan_literal::Range want =
      valspan_literal::scan(x.data(), static_cast<int32_t>(x.size()));
  const double got[2] = {mexhost::values(r.outputs[0].get())[0],
                         r.outputs.size() > 1 ? mexhost::values(r.outputs[1].get())[0] : want.hi};
  const double expected[2] = {want.lo, want.hi};
  for (int k = 0; k < 2; ++k) {
    // Returned unchanged: an element of the input, bit for bit (a NaN only
    // from a NaN at index 0, which may come back quietened).
    bool found = false;
    for (double v : x) found = found || fuzz::bits(v) == fuzz::bits(got[k]);
    if (std::isnan(got[k])) found = std::isnan(x[0]);
    FUZZ_CHECK(found, "result %d (%a) is not an element of the input", k + 1, got[k]);
    FUZZ_CHECK(fuzz::same_value(got[k], expected[k]), "result %d is %a, the literal scan %a",
               k + 1, got[k], expected[k]);
  }
  // Every kernel on the same data.
  const simd::IsaList built = simd::built();
  for (int i = 0; i < built.count; ++i) {
    const simd::Isa isa = built.isa[i];
    if (!simd::runs(isa)) continue;
    const valspan::Range k = simd::dispatch(isa, [&](auto set) {
      return valspan::scan<set.value>(x.data(), static_cast<int32_t>(x.size()));
    });
    FUZZ_CHECK(fuzz::same_value(k.lo, want.lo) && fuzz::same_value(k.hi, want.hi),
               "%s kernel: %a %a, the literal scan %a %a", simd::name(isa), k.lo, k.hi, want.lo,
               want.hi);
  }
  return 0;
}
