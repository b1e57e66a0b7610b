# The unit suites that need neither a window, the Linux-only test support nor the
# Linux texts of system errors: the Windows build cross-builds them
# (tests/windows) and the Linux build runs them under Wine (tests), both from
# this one list.
set(WINDOWS_UNIT_SUITES
  json_reader_test json_writer_test records_reading_test records_writing_test
  records_video_settings_test config_bin_test
  http_client_test http_fetch_test package_download_test package_install_test
  self_update_description_test self_update_test version_keeping_test)

# A suite whose tests partly need what Windows does not have (modes, symbolic
# links, POSIX processes) names the tests that run in
# WINDOWS_UNIT_SUITE_FILTER_<suite> (a GoogleTest filter), with the reason.

# Under Wine a connection the server resets reads as closed, so a reset body is
# a short one there; std::filesystem makes no symbolic links on Windows; and a
# missing folder is Windows' "path not found", not Linux's ENOENT.
set(WINDOWS_UNIT_SUITE_FILTER_package_download_test
  "-DownloadFile.ABrokenBodyFailsWithTheCountsReached:DownloadFile.UnwritableDestinationIsAFileError:DownloadFile.ALinkAtTheDestinationIsRefusedAndItsTargetKept")
# Installing starts the installer and ends the process on Windows
# (tests/windows/windows_processes_test.cpp starts it from launcher-invoke.exe).
set(WINDOWS_UNIT_SUITE_FILTER_self_update_test
  "-SelfUpdate.InstallsANewerLauncherWithAPrehashedOrALegacySignature")
