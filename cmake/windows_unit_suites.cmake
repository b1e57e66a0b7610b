# The unit suites that need neither a window nor the POSIX test support (the
# texts of system errors they expect come from support/os_error_texts): the
# Windows build cross-builds them
# (tests/windows) and the Linux build runs them under Wine (tests), both from
# this one list. archive_modes_test is not among them: it checks the POSIX
# modes of unpacked files, which Windows files do not have.
set(WINDOWS_UNIT_SUITES
  json_reader_test json_writer_test records_reading_test records_writing_test
  records_video_settings_test config_bin_test
  error_test digest_test ini_files_test dir_copy_test log_test launcher_state_test
  client_lookup_test path_parts_test archive_test archive_workers_test hostile_archive_test
  client_closing_test resize_edge_test
  http_client_test http_fetch_test package_download_test package_install_test
  self_update_description_test self_update_test version_keeping_test network_faults_test)

# A suite whose tests partly need what Windows does not have (modes, symbolic
# links, POSIX processes) names the tests that run in
# WINDOWS_UNIT_SUITE_FILTER_<suite> (a GoogleTest filter), with the reason.

# Wine cannot make symbolic links (CreateSymbolicLinkW answers success and
# makes nothing), and MinGW's std::filesystem does not try (ENOSYS).
set(WINDOWS_UNIT_SUITE_FILTER_dir_copy_test "-CopyDirRecursive.ASymbolicLinkIsCopiedAsTheFileItNames")
set(WINDOWS_UNIT_SUITE_FILTER_archive_test "-ExtractZip.NeverWritesThroughASymbolicLinkAlreadyInTheTarget")
# Nor can it make a file whose name is not valid text (its Unix names are
# UTF-8, so a lone surrogate has no spelling there).
set(WINDOWS_UNIT_SUITE_FILTER_client_lookup_test
    "-FindFile.FollowsLinks:FindFile.ANameThatIsNotValidTextNeverMatches")
# Wine appends to a handle opened for FILE_APPEND_DATA alone at the end it
# read just before, so two threads' lines can land at one offset; Windows
# puts each write whole at the end.
set(WINDOWS_UNIT_SUITE_FILTER_log_test "-AppendLog.LinesOfConcurrentAppendsStayWhole")
# Under Wine a connection the server resets reads as closed, so a reset body is
# a short one there; std::filesystem makes no symbolic links on Windows.
set(WINDOWS_UNIT_SUITE_FILTER_network_faults_test "-*/NetworkFaults.*/Reset*")
set(WINDOWS_UNIT_SUITE_FILTER_package_download_test
  "-DownloadFile.ABrokenBodyFailsWithTheCountsReached:DownloadFile.ALinkAtTheDestinationIsRefusedAndItsTargetKept")
# Installing starts the installer and ends the process on Windows
# (tests/windows/windows_processes_test.cpp starts it from launcher-invoke.exe).
set(WINDOWS_UNIT_SUITE_FILTER_self_update_test
  "-SelfUpdate.InstallsANewerLauncherWithAPrehashedOrALegacySignature")
