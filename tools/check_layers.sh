#!/usr/bin/env bash
# Fails when a file in src/ includes a header of a layer above its own. Each
# layer may use the ones listed after it; a layer not listed here has no rule
# yet, which is itself an error, so that a new folder gets its place.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A may_use=(
  [base]="base"
  [platform]="base platform"
  [core]="base platform core"
  [net]="base platform core net"
  [install]="base platform core net install"
  [client]="base platform core client"
  [self_update]="base platform core net self_update"
  [commands]="base platform core net install client commands"
  [shell]="base platform core net install client self_update commands shell"
)

status=0
for dir in */; do
  layer="${dir%/}"
  if [ -z "${may_use[$layer]+set}" ]; then
    echo "check_layers: src/$layer/ has no place in the layer order (tools/check_layers.sh)"
    status=1
    continue
  fi
  # Every quoted include names its layer by its first folder.
  while IFS=: read -r file line used header; do
    case " ${may_use[$layer]} " in
      *" $used "*) ;;
      *)
        echo "src/$file:$line: $layer may not include \"$header\" (it may use: ${may_use[$layer]})"
        status=1
        ;;
    esac
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$layer" |
             sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"(([^"/]+)\/[^"]*)".*/\1:\2:\4:\3/')
done
[ "$status" -eq 0 ] && echo "check_layers: every include points down the layers"
exit "$status"
