// Fuzz target for zudir: any argument count, output count, class, shape and
// values, with bin counts and widths around the documented edges. Every call
// is checked against the checks in order; inside the documented contract
// against the literal passes (counts, centres and console lines, bit for
// bit); outside it against what must hold whatever the grid: 1 to 20000
// bins, whole counts, and counts plus warning lines adding up to the
// element count. The kernels of every instruction set this machine runs are
// also run on the same data, against the plain loops.
#include "fuzz_support.hpp"
#include "zudir_core.hpp"
#include "zudir_literal.hpp"

#include <cstdio>

namespace {

constexpr const char *kName = "zudir";

constexpr const char *kGridErrors[] = {"Number of histo bins has exceeded maximum",
                                       "Cannot fit the bin grid: values out of range."};

struct Expected {
  const char *error = nullptr;
  std::string line;  // printed before the error
};

// The first check that fails before the grid is fitted, if any: the
// documented ones (counts, classes and sizes, the third input before the
// second, then the bin count of bin-count mode), then our own.
Expected error_before_grid(const fuzz::Inputs &in, const std::vector<double> &x) {
  Expected e;
  auto fail = [&](const char *message) {
    e.error = message;
    return e;
  };
  if (in.size() < 1) return fail("requires at least 1 argument.");
  if (!fuzz::is_real_double(in[0])) return fail("MTX arg must be a real non-sparse matrix.");
  if (in.size() >= 3) {
    if (!fuzz::is_real_double(in[2])) return fail("BIN_CENTER arg must be a real scalar.");
    if (fuzz::element_count(in[2]) != 1) return fail("BIN_CENTER must be a real scalar.");
  }
  double v = 101;
  if (in.size() >= 2) {
    if (!fuzz::is_real_double(in[1])) return fail("NBINS_OR_BINSIZE arg must be a real scalar.");
    if (fuzz::element_count(in[1]) != 1) return fail("NBINS_OR_BINSIZE must be a real scalar.");
    v = mxGetPr(in[1])[0];
  }
  if (!(v < 0)) {
    const double rounded = v + 0.5;
    if (rounded < 1) return fail("NBINS must be greater than zero.");
    if (rounded >= 20001) {
      char line[64];
      std::snprintf(line, sizeof line, "nbins: %d,  MAXBINS: 20000",
                    rounded >= 2147483648.0 ? INT32_MAX : static_cast<int32_t>(rounded));
      e.line = line;
      return fail("Number of histo bins has exceeded maximum");
    }
  }
  const int64_t count = fuzz::element_count(in[0]);
  if (count == 0) return fail("MTX arg must not be empty.");
  if (count > INT32_MAX) return fail("MTX arg must have fewer than 2^31 elements.");
  bool finite = false;
  for (double value : x) finite = finite || std::isfinite(value);
  if (!finite) return fail("MTX arg has no finite element.");
  if (in.size() >= 3 && !std::isfinite(mxGetPr(in[2])[0])) return fail("BIN_CENTER must be finite.");
  if (std::isnan(v)) return fail("NBINS_OR_BINSIZE must not be NaN.");
  if (v == -HUGE_VAL) return fail("BINSIZE must be finite.");
  return e;
}

bool is_warning(const std::string &line) {
  double a, b, c;
  char tail;
  return std::sscanf(line.c_str(), "ZUDIR warning: value %lf outside of range [%lf,%lf]%c", &a,
                     &b, &c, &tail) == 3;
}

// Counts x into nbins bins of the grid (f, w) with the kernel of `isa`, as
// the gateway does: the counts, and the index of every element outside the
// bins.
struct Tally {
  std::vector<int32_t> outside;
  std::vector<double> counts;
};
Tally count_all(simd::Isa isa, const std::vector<double> &x, double f, double w, int32_t nbins) {
  Tally t;
  t.counts.assign(static_cast<size_t>(nbins), 0.0);
  auto *pairs = reinterpret_cast<zudir::counter_t *>(t.counts.data());
  const auto n = static_cast<int32_t>(x.size());
  int32_t i = 0;
  while ((i = zudir::count_from(isa, x.data(), i, n, f, w, nbins, pairs)) < n) t.outside.push_back(i++);
  zudir::finish_counts(t.counts.data(), nbins);
  return t;
}

// Every kernel this machine runs against the plain loops: the extremes, and
// with the sum the sum and count, of the finite elements; on the grid the
// gateway would fit, the counting.
void check_kernels(const fuzz::Inputs &in, const std::vector<double> &x) {
  if (x.empty()) return;
  const auto n = static_cast<int32_t>(x.size());
  zudir::Scan plain{HUGE_VAL, -HUGE_VAL, 0.0, 0};
  for (double v : x) {
    if (!std::isfinite(v)) continue;
    ++plain.finite;
    if (v < plain.lo) plain.lo = v;
    if (v > plain.hi) plain.hi = v;
    plain.sum += v;
  }
  std::vector<simd::Isa> sets;
  const simd::IsaList built = simd::built();
  for (int k = 0; k < built.count; ++k)
    if (simd::runs(built.isa[k])) sets.push_back(built.isa[k]);
  for (const simd::Isa isa : sets) {
    for (const bool with_sum : {true, false}) {
      const zudir::Scan k = zudir::scan(isa, x.data(), n, with_sum);
      FUZZ_CHECK(fuzz::bits(k.lo) == fuzz::bits(plain.lo) && fuzz::bits(k.hi) == fuzz::bits(plain.hi) &&
                     (!with_sum || (k.finite == plain.finite &&
                                    fuzz::bits(k.sum) == fuzz::bits(plain.sum))),
                 "%s scan: %a %a %a %d, plain %a %a %a %d", simd::name(isa), k.lo, k.hi, k.sum,
                 k.finite, plain.lo, plain.hi, plain.sum, plain.finite);
    }
  }
  if (plain.finite == 0) return;
  const bool has_c = in.size() >= 3, has_v = in.size() >= 2;
  const double c = has_c ? mxGetPr(in[2])[0] : plain.sum / plain.finite;
  const double v = has_v ? mxGetPr(in[1])[0] : zudir::kDefaultBins;
  if (!std::isfinite(c) || std::isnan(v) || v == -HUGE_VAL) return;
  const zudir::Grid g = v < 0 ? zudir::fit_width(plain.lo, plain.hi, c, v)
                              : zudir::fit_count(plain.lo, plain.hi, c, v);
  if (g.status != zudir::Status::ok) return;
  Tally want;  // the plain loop
  want.counts.assign(static_cast<size_t>(g.nbins), 0.0);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = zudir_literal::integer_part((x[i] - g.f) / g.w + 0.5);
    if (j >= 0 && j < g.nbins)
      want.counts[j] += 1;
    else
      want.outside.push_back(i);
  }
  for (const simd::Isa isa : sets) {
    const Tally got = count_all(isa, x, g.f, g.w, g.nbins);
    FUZZ_CHECK(got.outside == want.outside, "%s count: %zu outside, plain loop %zu",
               simd::name(isa), got.outside.size(), want.outside.size());
    for (size_t j = 0; j < want.counts.size(); ++j)
      FUZZ_CHECK(got.counts[j] == want.counts[j], "%s count, bin %zu: %g, plain loop %g",
                 simd::name(isa), j, got.counts[j], want.counts[j]);
  }
}

// A scalar argument, now and then any array instead.
mexhost::Array argument(fuzz::Reader &reader) {
  if (reader.chance(8)) return fuzz::any_array(reader);
  return mexhost::scalar(reader.value());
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
  const int32_t nrhs = reader.chance(92) ? reader.in_range(1, 3) : reader.in_range(0, 5);
  fuzz::Inputs in;
  // Up to 2^15 elements, many blocks and lines of the kernels: each element
  // outside the bins costs a console line, whose values printed with %f can
  // run to 300 digits, and many thousands of them make a slow run.
  for (int32_t k = 0; k < nrhs; ++k)
    in.add(k == 0 ? fuzz::any_array(reader, int64_t{1} << 15) : argument(reader));

  const mexhost::CallResult r = fuzz::call(kName, nlhs, in, options);
  const std::vector<double> x =
      nrhs >= 1 && fuzz::is_real_double(in[0]) ? fuzz::values_of(in[0]) : std::vector<double>{};
  const Expected before = error_before_grid(in, x);
  if (before.error == nullptr) check_kernels(in, x);
  if (before.error != nullptr) {
    FUZZ_CHECK(r.failed && r.error == before.error, "expected \"%s\", got %s \"%s\"",
               before.error, r.failed ? "the error" : "success", r.error.c_str());
    FUZZ_CHECK(before.line.empty() ? r.lines.empty() : r.lines == std::vector<std::string>{before.line},
               "printed \"%s\" before the check failed", r.console.c_str());
    return 0;
  }

  const bool has_v = nrhs >= 2, has_c = nrhs >= 3;
  const zudir_literal::Result want =
      zudir_literal::run(x.data(), static_cast<int32_t>(x.size()), has_v,
                         has_v ? mxGetPr(in[1])[0] : 0.0, has_c, has_c ? mxGetPr(in[2])[0] : 0.0,
                         nlhs);
  if (r.failed) {
    bool grid_error = false;
    for (const char *e : kGridErrors) grid_error = grid_error || r.error == e;
    const bool creation_refused = r.error == "Error allocating result matrix" &&
                                  (options.fail_create_at == 0 ||
                                   (options.fail_create_at == 1 && nlhs >= 2));
    const bool unassigned = r.error == fuzz::kUnassigned && nlhs > 2;
    FUZZ_CHECK(grid_error || creation_refused || unassigned, "unexpected error \"%s\"",
               r.error.c_str());
    if (want.defined && !creation_refused && !unassigned) {
      FUZZ_CHECK(want.failed && r.error == want.error,
                 "failed with \"%s\", literal: \"%s\" (lo %a, hi %a, c %a, w %a, f %a, %d bins)",
                 r.error.c_str(), want.failed ? want.error.c_str() : "success", want.lo, want.hi,
                 want.c, want.w, want.f, want.nbins);
      FUZZ_CHECK(r.lines == want.lines, "printed \"%s\"", r.console.c_str());
    }
    if (r.error == kGridErrors[0]) {
      int shown = 0, limit = 0;
      FUZZ_CHECK(r.lines.size() == 1 && std::sscanf(r.lines[0].c_str(), "nbins: %d,  MAXBINS: %d",
                                                    &shown, &limit) == 2 &&
                     shown > 20000 && limit == 20000,
                 "bin-limit error after \"%s\"", r.console.c_str());
    }
    return 0;
  }

  // Success: fitted grid, whole counts, every element counted or reported.
  FUZZ_CHECK(options.fail_create_at < 0 || options.fail_create_at >= (nlhs >= 2 ? 2 : 1),
             "succeeded although array creation %d was refused", options.fail_create_at);
  FUZZ_CHECK(nlhs <= 2, "succeeded with %d outputs requested", nlhs);
  FUZZ_CHECK(r.outputs.size() == (nlhs >= 2 ? 2u : 1u), "%zu outputs", r.outputs.size());
  const std::vector<int32_t> shape = fuzz::dims_of(r.outputs[0].get());
  FUZZ_CHECK(shape.size() == 2 && shape[0] == 1 && shape[1] >= 1 && shape[1] <= 20000,
             "counts of size %s", fuzz::shape_text(shape).c_str());
  const std::vector<double> counts = mexhost::values(r.outputs[0].get());
  double total = 0;
  for (double c : counts) {
    FUZZ_CHECK(c >= 0 && c == std::floor(c), "a count of %a", c);
    total += c;
  }
  size_t warnings = 0;
  for (const std::string &line : r.lines) {
    FUZZ_CHECK(is_warning(line), "printed \"%s\"", line.c_str());
    ++warnings;
  }
  FUZZ_CHECK(total + static_cast<double>(warnings) == static_cast<double>(x.size()),
             "%g counted and %zu reported of %zu elements", total, warnings, x.size());
  std::vector<double> centres;
  if (nlhs >= 2) {
    FUZZ_CHECK(fuzz::dims_of(r.outputs[1].get()) == shape, "centres of size %s",
               fuzz::shape_text(fuzz::dims_of(r.outputs[1].get())).c_str());
    centres = mexhost::values(r.outputs[1].get());
    for (size_t j = 1; j < centres.size(); ++j)
      FUZZ_CHECK(centres[j] >= centres[j - 1], "centres fall at %zu", j);
  }
  if (want.defined) {
    FUZZ_CHECK(!want.failed, "succeeded where the literal passes fail with \"%s\"",
               want.error.c_str());
    FUZZ_CHECK(counts.size() == want.counts.size(), "%zu bins, literal %zu", counts.size(),
               want.counts.size());
    for (size_t j = 0; j < counts.size(); ++j)
      FUZZ_CHECK(fuzz::bits(counts[j]) == fuzz::bits(want.counts[j]), "count %zu: %g, literal %g",
                 j, counts[j], want.counts[j]);
    for (size_t j = 0; j < centres.size(); ++j)
      FUZZ_CHECK(fuzz::same_value(centres[j], want.centres[j]), "centre %zu: %a, literal %a", j,
                 centres[j], want.centres[j]);
    FUZZ_CHECK(r.lines == want.lines, "printed \"%s\"", r.console.c_str());
  }
  return 0;
}
