# The unit suites that need neither a window, the POSIX test support nor the
# Linux texts of system errors: the Windows build cross-builds them
# (tests/windows) and the Linux build runs them under Wine (tests), both from
# this one list.
set(WINDOWS_UNIT_SUITES
  json_reader_test json_writer_test records_reading_test records_writing_test
  records_video_settings_test config_bin_test)
