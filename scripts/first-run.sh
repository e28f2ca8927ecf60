#!/usr/bin/env bash
# Sourced by the run scripts after the build: goes through the settings as a new user must.
#  1. the common settings not saved yet in the database folder (no reports database, or one
#     made at a first start that ended without OK): HLCommonSettings, where the organisation's
#     lists are set up and the database is made;
#  2. no personal settings yet: HLPersonalSettings, where the user ticks the values wanted.
# A step that ends without saving stops the script with a line that says so; the next run
# asks again from that step. Later runs pass straight on. Needs $build; sets $bin. The
# HORALIND_* variables of README apply.
bin="$build/bin"

# The places the programs use (see README).
. "$(dirname "${BASH_SOURCE[0]}")/folders.sh"
registry=${HORALIND_REGISTRY_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/horalind-registry}
settings="$registry/HKEY_CURRENT_USER/Software/Veltrani/Horalind for Outlook/Settings/values.json"

# The settings row and the lists are in the database (hl-settings-saved is built with HLCommonSettings).
common_saved() { "$bin/hl-settings-saved" 2>/dev/null; }
has_personal_settings() { [ -f "$settings" ] && grep -q '"ReportChoice"' "$settings"; }

if ! common_saved; then
  echo "The common settings in $database_dir are not set up yet: set them up (HLCommonSettings)."
  "$bin/HLCommonSettings" || true
  if ! common_saved; then
    echo "The common settings were not saved; run this again to set them up." >&2
    exit 1
  fi
fi
if ! has_personal_settings; then
  echo "No personal settings yet: choose your values (HLPersonalSettings)."
  "$bin/HLPersonalSettings" False || true
  if ! has_personal_settings; then
    echo "The personal settings were not saved; run this again to choose them." >&2
    exit 1
  fi
fi
