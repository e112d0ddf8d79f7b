% bad = check(ok, what): prints "ok: <what>" or "FAIL: <what>" and returns
% 0 or 1, for the pipeline tests to add up their failed checks.
function bad = check(ok, what)
if ok
  fprintf('ok: %s\n', what);
  bad = 0;
else
  fprintf('FAIL: %s\n', what);
  bad = 1;
end
end
