// Fuzz target for centroidpass: any argument count, output count, class,
// shape and values, mostly points and centres of matching dimension, often
// built to break the filter of candidate centres (tests/centroidpass/
// hostile_data.hpp). Every call is checked against the checks in order and,
// when it succeeds, against the literal loops: the new centres (d x k) and
// the total (1 x 1), bit for bit. Every instruction set this machine runs is
// also run on the same data, on the exact path and through the filter.
#include "centroidpass_core.hpp"
#include "centroidpass_literal.hpp"
#include "fuzz_support.hpp"
#include "hostile_data.hpp"
#include "simd/isa.hpp"

namespace {

constexpr const char *kName = "centroidpass";

bool two_d_real_double(const mxArray *a) {
  return mxIsDouble(a) && !mxIsComplex(a) && mxGetNumberOfDimensions(a) == 2;
}

// The first failing check, or null.
const char *expected_error(int32_t nlhs, const fuzz::Inputs &in,
                           const mexhost::CallOptions &options) {
  if (in.size() != 2) return "two input arguments expected.";
  if (nlhs != 2) return "two output arguments expected.";
  if (!two_d_real_double(in[0])) return "input 1 (X) must be a real double matrix";
  if (!two_d_real_double(in[1]) || mxGetM(in[1]) != mxGetM(in[0]))
    return "input 2 (CX) must be a real double matrix compatible with input 1 (X)";
  if (mxIsSparse(in[0])) return "input 1 (X) must be a full matrix, not sparse";
  if (mxIsSparse(in[1])) return "input 2 (CX) must be a full matrix, not sparse";
  if (fuzz::element_count(in[0]) > INT32_MAX) return "input 1 (X) must have fewer than 2^31 elements";
  if (fuzz::element_count(in[1]) > INT32_MAX) return "input 2 (CX) must have fewer than 2^31 elements";
  if (mxGetN(in[1]) == 0 && mxGetN(in[0]) > 0)
    return "input 2 (CX) must have at least one column when input 1 (X) has columns";
  if (options.fail_create_at == 0 || options.fail_create_at == 1)
    return "Error allocating result matrix";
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
  const int32_t nlhs = reader.chance(90) ? 2 : reader.in_range(0, 3);
  const int32_t nrhs = reader.chance(90) ? 2 : reader.in_range(0, 3);
  fuzz::Inputs in;
  if (nrhs == 2 && reader.chance(85)) {
    // Points and centres: d rows each, n and k columns, within 2^14
    // elements each.
    const int32_t d = reader.chance(80) ? reader.in_range(0, 8) : reader.dimension();
    const int32_t n = reader.chance(70) ? reader.in_range(0, 40) : reader.dimension();
    const int32_t k = reader.chance(80) ? reader.in_range(0, 9) : reader.dimension();
    const int64_t limit = int64_t{1} << 14;
    const int32_t n_fit = d == 0 ? n : static_cast<int32_t>(std::min<int64_t>(n, limit / d));
    const int32_t k_fit = d == 0 ? k : static_cast<int32_t>(std::min<int64_t>(k, limit / d));
    if (reader.chance(50)) {
      const hostile::Kind kind =
          hostile::kKinds[reader.in_range(0, static_cast<int32_t>(std::size(hostile::kKinds)) - 1)];
      const hostile::Data built = hostile::make(kind, d, n_fit, k_fit, reader.word());
      in.add(mexhost::real(d, n_fit, built.X));
      in.add(mexhost::real(d, k_fit, built.CX));
    } else {
      in.add(mexhost::real(d, n_fit, reader.values(static_cast<size_t>(d) * n_fit)));
      in.add(mexhost::real(d, k_fit, reader.values(static_cast<size_t>(d) * k_fit)));
    }
  } else {
    for (int32_t i = 0; i < nrhs; ++i) in.add(fuzz::any_array(reader));
  }

  // Calls whose distances alone would take seconds (n k d beyond 2^22)
  // are not made: they find nothing the smaller ones miss.
  if (in.size() == 2 && mxGetM(in[0]) == mxGetM(in[1]) && !fuzz::is_huge(in[0]) &&
      !fuzz::is_huge(in[1]) &&
      static_cast<double>(mxGetN(in[0])) * mxGetN(in[1]) * std::max(mxGetM(in[0]), 1) >
          double{1 << 22})
    return 0;

  const mexhost::CallResult r = fuzz::call(kName, nlhs, in, options);
  FUZZ_CHECK(r.lines.empty(), "printed \"%s\"", r.console.c_str());
  if (const char *error = expected_error(nlhs, in, options)) {
    FUZZ_CHECK(r.failed && r.error == error, "expected \"%s\", got %s \"%s\"", error,
               r.failed ? "the error" : "success", r.error.c_str());
    return 0;
  }
  FUZZ_CHECK(!r.failed, "unexpected error \"%s\"", r.error.c_str());
  FUZZ_CHECK(r.outputs.size() == 2, "%zu outputs", r.outputs.size());

  const int32_t d = mxGetM(in[0]), n = mxGetN(in[0]), k = mxGetN(in[1]);
  FUZZ_CHECK(fuzz::dims_of(r.outputs[0].get()) == (std::vector<int32_t>{d, k}),
             "CXNEW of size %s", fuzz::shape_text(fuzz::dims_of(r.outputs[0].get())).c_str());
  FUZZ_CHECK(fuzz::dims_of(r.outputs[1].get()) == (std::vector<int32_t>{1, 1}), "SSD of size %s",
             fuzz::shape_text(fuzz::dims_of(r.outputs[1].get())).c_str());
  const std::vector<double> X = fuzz::values_of(in[0]), CX = fuzz::values_of(in[1]);
  std::vector<double> cxnew(static_cast<size_t>(d) * k), count(static_cast<size_t>(k), 0.0);
  double ssd = 0.0;
  literal::centroidpass_step(X.data(), CX.data(), d, n, k, cxnew.data(), &ssd, count.data());
  const std::vector<double> got = mexhost::values(r.outputs[0].get());
  for (size_t i = 0; i < cxnew.size(); ++i)
    FUZZ_CHECK(fuzz::same_value(got[i], cxnew[i]), "CXNEW element %zu: %a, literal %a", i,
               got[i], cxnew[i]);
  const double got_ssd = mexhost::values(r.outputs[1].get())[0];
  FUZZ_CHECK(fuzz::same_value(got_ssd, ssd), "SSD %a, literal %a", got_ssd, ssd);

  // Every instruction set on both paths, on the same data.
  std::vector<double> scratch(centroidpass::scratch_doubles());
  const simd::IsaList built = simd::built();
  for (int i = 0; i < built.count; ++i) {
    const simd::Isa isa = built.isa[i];
    if (!simd::runs(isa)) continue;
    for (const centroidpass::Path path : {centroidpass::Path::exact, centroidpass::Path::filter}) {
      const char *way = path == centroidpass::Path::exact ? "exact" : "filter";
      std::vector<double> sums(cxnew.size(), 0.0), counts(static_cast<size_t>(k) + 1, 0.0);
      double total = 0.0;
      centroidpass::step(isa, path, centroidpass::Problem{X.data(), CX.data(), d, n, k},
                         sums.data(), &total, counts.data(), scratch.data());
      for (size_t e = 0; e < cxnew.size(); ++e)
        FUZZ_CHECK(fuzz::same_value(sums[e], cxnew[e]),
                   "%s kernel, %s path, CXNEW element %zu: %a, literal %a", simd::name(isa), way,
                   e, sums[e], cxnew[e]);
      FUZZ_CHECK(fuzz::same_value(total, ssd), "%s kernel, %s path: SSD %a, literal %a",
                 simd::name(isa), way, total, ssd);
    }
  }
  return 0;
}
