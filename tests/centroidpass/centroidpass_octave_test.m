function failures = centroidpass_octave_test()
% CENTROIDPASS_OCTAVE_TEST  Dimensions past 32 bits in arrays with no
% elements, which only a host with 64-bit sizes (Octave) can make, so the
% case table cannot hold them: the message names the dimension; the class
% and compatibility checks, and the sparse ones, still come first. Returns
% the number of failures.
big = 2^31;
cases = {
  {zeros(big, 0), zeros(big, 0)}, 'input 1 (X) must have fewer than 2^31 rows'
  {zeros(0, big), zeros(0, 1)}, 'input 1 (X) must have fewer than 2^31 columns'
  {zeros(0, big), zeros(0, big)}, 'input 1 (X) must have fewer than 2^31 columns'
  {zeros(0, 3), zeros(0, big)}, 'input 2 (CX) must have fewer than 2^31 columns'
  {zeros(big, 0), single(zeros(big, 0))}, 'input 2 (CX) must be a real double matrix compatible with input 1 (X)'
  {zeros(big, 0), zeros(1, 0)}, 'input 2 (CX) must be a real double matrix compatible with input 1 (X)'
  {zeros(0, big), sparse(0, 1)}, 'input 2 (CX) must be a full matrix, not sparse'
};
failures = 0;
for i = 1:size(cases, 1)
  args = cases{i, 1};
  expected = cases{i, 2};
  message = '';
  try
    [~, ~] = centroidpass(args{:});
  catch err
    message = regexprep(err.message, '^centroidpass: ', '');
  end
  if strcmp(message, expected)
    printf('ok   %s\n', expected);
  else
    printf('FAIL got "%s", expected "%s"\n', message, expected);
    failures = failures + 1;
  end
end
% One dimension at the limit, the other empty: no error, an empty result.
[c, s] = centroidpass(zeros(0, 3), zeros(0, big - 1));
if ~isequal(size(c), [0, big - 1]) || s ~= 0
  printf('FAIL zeros(0, 3), zeros(0, 2^31 - 1)\n');
  failures = failures + 1;
end
printf('%d passed, %d failed\n', size(cases, 1) + 1 - failures, failures);
end
