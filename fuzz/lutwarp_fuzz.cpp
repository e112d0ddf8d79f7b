// Fuzz target for lutwarp: any argument count, output count, class, shape
// and values, with tables of zero, one, two and more entries. Every call is
// checked against the checks in order and, when it succeeds, against the
// literal loop: the result (of the image's shape) bit for bit, and the
// warning lines. The mapping kernel of every instruction set this machine
// runs is also run on the same data.
#include "fuzz_support.hpp"
#include "lutwarp_core.hpp"
#include "lutwarp_literal.hpp"

namespace {

constexpr const char *kName = "lutwarp";

// The first failing check, or null: the interface's checks, then our own.
const char *expected_error(int32_t nlhs, const fuzz::Inputs &in,
                           const mexhost::CallOptions &options) {
  // The checks run in the plug-in's own order, and each returned message must match the call's
  // error text exactly, so the strings stand as the plug-in writes them.
  if (in.size() < 4) return "requres  at least 4 args.";
  if (!fuzz::is_real_double(in[0])) return "IMAGE arg must be a real non-sparse matrix.";
  const int64_t count = fuzz::element_count(in[0]);
  if (!fuzz::is_real_double(in[1])) return "LUT arg must be a real non-sparse matrix.";
  if (mxGetM(in[1]) != 1 && mxGetN(in[1]) != 1) return "Lookup table must be a row or column vector.";
  if (!fuzz::is_real_double(in[2]) || fuzz::element_count(in[2]) != 1)
    return "ORIGIN arg must be a real scalar.";
  if (!fuzz::is_real_double(in[3]) || fuzz::element_count(in[3]) != 1)
    return "INCREMENT arg must be a real scalar.";
  if (in.size() >= 5) {
    if (!fuzz::is_real_double(in[4])) return "WARINGS arg must be a real scalar.";
    if (fuzz::element_count(in[4]) != 1) return "WARNINGS arg must be a real scalar.";
  }
  const int64_t n = fuzz::element_count(in[1]);
  // The size limits come only after every class and shape check, so an oversized image that also
  // has a bad table reports the table first.
  if (count > INT32_MAX) return "IMAGE arg must have fewer than 2^31 elements.";
  if (n > INT32_MAX) return "LUT arg must have fewer than 2^31 elements.";
  // An empty image needs no table entries. With one entry, only a positive INCREMENT is refused:
  // 0, a negative value or NaN (NaN > 0.0 is false) all pass.
  if (count > 0) {
    if (n < 1) return "LUT arg must have at least one entry.";
    if (n < 2 && mxGetPr(in[3])[0] > 0.0)
      return "LUT arg must have at least two entries when INCREMENT is positive.";
  }
  // Only the first array creation, the result, can be refused here; fail_create_at 1 or 2 never
  // triggers.
  if (options.fail_create_at == 0) return "Cannot allocate result matrix";
  // Two outputs pass every check but leave the second unassigned, so the host fails the call after
  // the plug-in returns.
  if (nlhs > 1) return fuzz::kUnassigned;
  return nullptr;
}

// A scalar argument is, 6% of the time, any array, to reach the scalar checks; otherwise it is a
// 1x1 double.
mexhost::Array scalar_argument(fuzz::Reader &reader) {
  if (reader.chance(6)) return fuzz::any_array(reader);
  return mexhost::scalar(reader.value());
}

// A table of mostly 0 to 6 entries, as a row or a column at random, covers the empty, single and
// two-entry cases.
mexhost::Array table(fuzz::Reader &reader) {
  if (reader.chance(6)) return fuzz::any_array(reader);
  const int32_t n = reader.chance(85) ? reader.in_range(0, 6) : reader.dimension();
  const std::vector<double> entries = reader.values(static_cast<size_t>(n));
  return reader.flag() ? mexhost::real(1, n, entries) : mexhost::real(n, 1, entries);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::plugin(kName);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Reader reader(data, size);
  const mexhost::CallOptions options = fuzz::any_options(reader);
  const int32_t nlhs = reader.in_range(0, 2);
  // Mostly 4 or 5 arguments, so most calls get past the argument count check.
  const int32_t nrhs = reader.chance(92) ? reader.in_range(4, 5) : reader.in_range(0, 6);
  fuzz::Inputs in;
  for (int32_t k = 0; k < nrhs; ++k) {
    if (k == 0) in.add(fuzz::any_array(reader));
    else if (k == 1) in.add(table(reader));
    else in.add(scalar_argument(reader));
  }

  const mexhost::CallResult r = fuzz::call(kName, nlhs, in, options);
  if (const char *error = expected_error(nlhs, in, options)) {
    FUZZ_CHECK(r.failed && r.error == error, "expected \"%s\", got %s \"%s\"", error,
               r.failed ? "the error" : "success", r.error.c_str());
    // A call failing only for the unassigned output has already run the mapping, so it may have
    // printed warnings.
    if (r.error != fuzz::kUnassigned)
      FUZZ_CHECK(r.lines.empty(), "printed \"%s\" before failing", r.console.c_str());
    return 0;
  }
  FUZZ_CHECK(!r.failed, "unexpected error \"%s\"", r.error.c_str());
  FUZZ_CHECK(r.outputs.size() == 1, "%zu outputs", r.outputs.size());
  // The image's rows and its columns as mxGetN counts them, with trailing dimensions folded in.
  const std::vector<int32_t> shape{mxGetM(in[0]), mxGetN(in[0])};
  FUZZ_CHECK(fuzz::dims_of(r.outputs[0].get()) == shape, "result of size %s for an image of %s",
             fuzz::shape_text(fuzz::dims_of(r.outputs[0].get())).c_str(),
             fuzz::shape_text(fuzz::dims_of(in[0])).c_str());

  // The warnings switch: truncated toward zero, saturating beyond 32 bits,
  // NaN leaving the warnings on.
  int32_t warnings = 1;
  // Example: w = -3.7 gives -3, w = 3e9 gives INT32_MAX, and NaN fails w == w, so the switch stays
  // at 1.
  if (nrhs >= 5) {
    const double w = mxGetPr(in[4])[0];
    if (w >= 2147483647.0) warnings = INT32_MAX;
    else if (w <= -2147483648.0) warnings = INT32_MIN;
    else if (w == w) warnings = static_cast<int32_t>(w);
  }
  const std::vector<double> image = fuzz::values_of(in[0]);
  const std::vector<double> lut = fuzz::values_of(in[1]);
  std::vector<double> want(image.size());
  std::string console;
  // The literal loop's warning lines are joined into `console` to compare with what the plug-in
  // printed.
  lutwarp_literal::apply_lut(image.data(), want.data(), static_cast<int32_t>(image.size()),
                           lut.data(), static_cast<int32_t>(lut.size()), mxGetPr(in[2])[0],
                           mxGetPr(in[3])[0], warnings,
                           [&console](const char *line) { console += line; });
  const std::vector<double> got = mexhost::values(r.outputs[0].get());
  for (size_t k = 0; k < want.size(); ++k)
    FUZZ_CHECK(fuzz::same_value(got[k], want[k]), "element %zu (%a): %a, literal %a", k,
               image[k], got[k], want[k]);
  FUZZ_CHECK(r.console == console, "printed \"%s\", literal \"%s\"", r.console.c_str(),
             console.c_str());

  // Every kernel path on the same data, with the first element mapped from
  // each side (a position of -1 or less, of n - 1 or more).
  const double origin = mxGetPr(in[2])[0], increment = mxGetPr(in[3])[0];
  const auto count = static_cast<int32_t>(image.size());
  const auto n = static_cast<int32_t>(lut.size());
  // The kernels are compared only for a positive increment and a nonempty image, where positions
  // are well defined.
  if (!(increment > 0.0) || count == 0) return 0;
  // `count` on either side means no element was mapped from that side.
  lutwarp::Firsts first{count, count};
  // The scan runs backward, so the last assignment leaves the smallest index. Example: origin 0,
  // increment 1, n = 3, image {5, -2, 4} gives left 1 and right 0.
  for (int32_t k = count - 1; k >= 0; --k) {
    const double p = (image[k] - origin) / increment;
    if (p <= -1.0) first.left = k;
    if (p >= static_cast<double>(n - 1)) first.right = k;
  }
  std::vector<double> mapped(image.size());
  const simd::IsaList built = simd::built();
  for (int i = 0; i < built.count; ++i) {
    const simd::Isa isa = built.isa[i];
    // Instruction sets compiled in but unsupported by this CPU are skipped.
    if (!simd::runs(isa)) continue;
    // dispatch turns the runtime instruction set into the compile-time tag that selects the
    // template kernel.
    const lutwarp::Firsts f = simd::dispatch(isa, [&](auto set) {
      return lutwarp::map<set.value>(image.data(), mapped.data(), count,
                                     lutwarp::Table{lut.data(), n, origin, increment}, true);
    });
    for (size_t k = 0; k < want.size(); ++k)
      FUZZ_CHECK(fuzz::same_value(mapped[k], want[k]), "%s kernel, element %zu: %a, literal %a",
                 simd::name(isa), k, mapped[k], want[k]);
    // Each kernel must report the same first indices the scan above found.
    FUZZ_CHECK(f.left == first.left && f.right == first.right,
               "%s kernel: first left %d and right %d, expected %d and %d", simd::name(isa),
               f.left, f.right, first.left, first.right);
  }
  return 0;
}
