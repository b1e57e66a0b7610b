# What is known about each test suite, one entry per suite; a suite with none
# of these properties needs no entry (every tests/*_test.cpp is a suite).
#
#   CLIENT_PROCESSES  it runs an update or repair, which ends every process
#                     named like the client on the machine, or starts such
#                     processes: these suites take turns
#   WINE filter       its tests (a GoogleTest filter) that drive the tool run
#                     again against the Windows launcher-invoke.exe under Wine
#   WINDOWS filter    it is cross-built for Windows and run under Wine; the
#                     filter names the tests that run there ("*" for all), with
#                     the reason when it leaves some out
#   TSAN filter       its tests that run under ThreadSanitizer (ctest -L tsan)
#
# Every pattern of a filter must name at least one test of its suite: the
# test_filters_test fails otherwise, so that a renamed test cannot silently
# leave a run.

function(suite name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "CLIENT_PROCESSES" "WINE;WINDOWS;TSAN" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tests/suites.cmake: ${name}: unknown ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/tests/${name}.cpp)
    message(FATAL_ERROR "tests/suites.cmake names ${name}, which has no tests/${name}.cpp")
  endif()
  set(SUITES ${SUITES} ${name} PARENT_SCOPE)
  set(SUITE_${name}_CLIENT_PROCESSES ${ARG_CLIENT_PROCESSES} PARENT_SCOPE)
  # The other builds label the TSAN tests by running the filter and its
  # opposite, "*-" and the filter, which only a filter without exclusions has.
  if(ARG_TSAN MATCHES "-")
    message(FATAL_ERROR "tests/suites.cmake: ${name}: a TSAN filter names tests, it excludes none")
  endif()
  foreach(property WINE WINDOWS TSAN)
    set(SUITE_${name}_${property} "${ARG_${property}}" PARENT_SCOPE)
  endforeach()
endfunction()

suite(update_command_test CLIENT_PROCESSES
  WINE "UpdateGame.*-UpdateGame.ClosesARunningClientAndItsChildren:UpdateGame.SecondLongTaskIsRefusedWhileOneRuns"
  TSAN "UpdateGame.SecondLongTaskIsRefusedWhileOneRuns")
suite(repair_command_test CLIENT_PROCESSES WINE "RepairGame.*"
  TSAN "RepairGame.ManyFilesKeepTheIndexOrder")
suite(client_launch_test CLIENT_PROCESSES)
suite(hostile_settings_test CLIENT_PROCESSES WINE "HostileSettings.*")
suite(process_control_test CLIENT_PROCESSES)
suite(crash_consistency_test CLIENT_PROCESSES)
suite(update_trees_test CLIENT_PROCESSES WINE "UpdateTrees.*:UpdateLeftovers.*")
suite(hostile_answers_test CLIENT_PROCESSES WINE "HostileAnswers.*")
suite(concurrency_test CLIENT_PROCESSES TSAN "*")
suite(content_feeds_test WINE "ContentFeeds.*")
suite(video_settings_commands_test
  WINE "VideoSettingsCommands.*-VideoSettingsCommands.SaveKeepsEachFilesPermissionsAndWritesThroughLinks")
suite(state_queries_test
  WINE "GetState.*:GetLogsDir.*:ClientLookupInState.*-GetState.ReportsBusyWhileAnUpdateHoldsTheFlag")
suite(config_test WINE "FirstStart.*:*BadConfig.*:Config.*:Folders.*")
suite(dispatch_test
  WINE "Dispatch.NamesMatchExactly:Dispatch.MissingOrIllTypedArgumentsAreRefusedBeforeTheCommandRuns:Dispatch.ArgumentsACommandDoesNotNameAreIgnored:InvokeTool.*")
suite(external_links_test WINE "OpenUrlCall.*")

# The unit suites that need neither a window nor the POSIX test support (the
# texts of system errors they expect come from support/os_error_texts).
# archive_modes_test is not among them: it checks the POSIX modes of unpacked
# files, which Windows files do not have.
suite(json_reader_test WINDOWS "*")
suite(json_writer_test WINDOWS "*")
suite(records_reading_test WINDOWS "*")
suite(records_writing_test WINDOWS "*")
suite(records_video_settings_test WINDOWS "*")
suite(config_bin_test WINDOWS "*")
suite(error_test WINDOWS "*")
suite(digest_test WINDOWS "*")
suite(ini_files_test WINDOWS "*")
suite(launcher_state_test WINDOWS "*")
suite(archive_workers_test WINDOWS "*" TSAN "*")
suite(hostile_archive_test WINDOWS "*")
suite(client_closing_test WINDOWS "*")
suite(resize_edge_test WINDOWS "*")
suite(http_client_test WINDOWS "*")
suite(http_fetch_test WINDOWS "*")
suite(package_install_test WINDOWS "*")
suite(self_update_description_test WINDOWS "*")
suite(version_keeping_test WINDOWS "*")
suite(path_parts_test WINDOWS "*")
# Wine cannot make symbolic links (CreateSymbolicLinkW answers success and
# makes nothing), and MinGW's std::filesystem does not try (ENOSYS).
suite(dir_copy_test WINDOWS
      "-CopyDirRecursive.ASymbolicLinkIsCopiedAsTheFileItNames:CopyDirRecursive.LinksToFoldersOnTheWayAreLaidThrough:CopyDirRecursive.ALinkThatLeadsToNoFolderStopsTheCopy:MoveIntoEmpty.ALinkToAnEmptyFolderIsLeftToTheCopy")
suite(archive_test WINDOWS "-ExtractZip.NeverWritesThroughASymbolicLinkAlreadyInTheTarget")
suite(leftovers_test WINDOWS "-RemoveLeftovers.RemovesLinksInAWorkFolderNeverWhatTheyName")
# Nor can it make a file whose name is not valid text (its Unix names are
# UTF-8, so a lone surrogate has no spelling there).
suite(client_lookup_test
  WINDOWS "-FindFile.FollowsLinks:FindFile.ANameThatIsNotValidTextNeverMatches")
# Wine appends to a handle opened for FILE_APPEND_DATA alone at the end it
# read just before, so two threads' lines can land at one offset; Windows
# puts each write whole at the end.
suite(log_test WINDOWS "-AppendLog.LinesOfConcurrentAppendsStayWhole")
# Under Wine a connection the server resets reads as closed, so a reset body is
# a short one there.
suite(network_faults_test CLIENT_PROCESSES WINDOWS "-*/NetworkFaults.*/Reset*")
# std::filesystem makes no symbolic links on Windows.
suite(package_download_test
  WINDOWS "-DownloadFile.ABrokenBodyFailsWithTheCountsReached:DownloadFile.ALinkAtTheDestinationIsRefusedAndItsTargetKept")
# Installing starts the installer and ends the process on Windows
# (tests/windows/windows_processes_test.cpp starts it from launcher-invoke.exe).
suite(self_update_test WINDOWS "-SelfUpdate.InstallsANewerLauncherWithAPrehashedOrALegacySignature")

# The shared fixtures that build for Windows too, which the cross-built suites
# link.
set(PORTABLE_TEST_SUPPORT temp_dir.cpp loopback_socket.cpp http_test_server.cpp
  tls_test_server.cpp test_root_trust.cpp content_server.cpp zip_builder.cpp minisign_keys.cpp
  recording_app.cpp os_error_texts.cpp)
