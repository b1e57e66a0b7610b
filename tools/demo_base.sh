#!/usr/bin/env bash
# Lays out a base folder for the launcher against a content server: the
# launcher's executable (copied, since the launcher keeps its files beside its
# real executable) and a launcher-config.json whose addresses point at ORIGIN.
# The game folder and everything the launcher wrote before are kept.
#
#   tools/demo_base.sh SKARNHOLD_EXECUTABLE BASE_FOLDER ORIGIN
set -euo pipefail

executable="$1"
base="$2"
origin="${3%/}"

mkdir -p "$base"
cmp -s "$executable" "$base/skarnhold" || cp -f "$executable" "$base/skarnhold"
# No final line feed, as the launcher writes the file itself.
printf '%s' "{
  \"gameTitle\": \"Skarnhold\",
  \"gameDirName\": \"Game\",
  \"gameExecutable\": \"vorn.exe\",
  \"manifestUrl\": \"$origin/game/manifest.json\",
  \"contentUrls\": {
    \"news\": \"$origin/game/content/news.json\",
    \"events\": \"$origin/game/content/events.json\",
    \"bosses\": \"$origin/game/content/bosses.json\"
  },
  \"requestTimeoutMs\": 30000
}" >"$base/launcher-config.json"
