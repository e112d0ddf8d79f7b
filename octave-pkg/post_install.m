function post_install(desc)
  % POST_INSTALL  Run by pkg after installing: moves each help text beside
  % its MEX file, since Octave reads the help of a MEX function from the .m
  % file of the same name in the same folder. Moved, not copied: a help text
  % left in the package's own folder would shadow the MEX file whenever that
  % folder is the current one (as it is while `pkg test` runs its tests),
  % and its tests would run twice.
  arch = [__octave_config_info__('canonical_host_type'), '-', ...
          __octave_config_info__('api_version')];
  archdir = fullfile(desc.archprefix, arch);
  helps = dir(fullfile(desc.dir, '*.m'));
  for i = 1:numel(helps)
    [~, name] = fileparts(helps(i).name);
    if exist(fullfile(archdir, [name '.mex']), 'file')
      movefile(fullfile(desc.dir, helps(i).name), archdir);
    end
  end
end
