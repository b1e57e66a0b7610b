# The unit suites that need neither a window, the POSIX test support nor the
# Linux texts of system errors: the Windows build cross-builds them
# (tests/windows) and the Linux build runs them under Wine (tests), both from
# this one list.
set(WINDOWS_UNIT_SUITES
  json_reader_test json_writer_test records_reading_test records_writing_test
  records_video_settings_test config_bin_test)

# A suite whose tests partly need what Windows does not have (modes, symbolic
# links, POSIX processes) names the tests that run in
# WINDOWS_UNIT_SUITE_FILTER_<suite> (a GoogleTest filter), with the reason.
