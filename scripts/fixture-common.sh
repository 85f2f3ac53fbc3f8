# Shared by the fixture scripts (sourced, not run): a scratch folder that is
# removed on exit, and LibreOffice conversions under a profile of its own, so
# that a LibreOffice already running elsewhere is not disturbed.
#
#   fixture_workspace NAME   sets WORK (a new /tmp/NAME.XXXXXX folder, removed
#                            on exit) and PROFILE (a LibreOffice profile in it)
#   soffice_convert FILTER OUTDIR FILES...   soffice --convert-to, quietly

fixture_workspace() { # name
    WORK=$(mktemp -d "/tmp/$1.XXXXXX")
    trap 'rm -rf "$WORK"' EXIT
    PROFILE="file://$WORK/lo-profile"
}

soffice_convert() { # filter outdir files...
    local filter=$1 outdir=$2
    shift 2
    soffice -env:UserInstallation="$PROFILE" --headless --convert-to "$filter" \
        --outdir "$outdir" "$@" >/dev/null 2>&1
}
