#!/usr/bin/env bash
# The check of the built code must name every form a change could spell a call by name in
# (tests/code/forms/: each built as an object, never linked) and must not name the clean one; and
# a source file that was not built must fail it, since its calls would not be seen.
#
#   tests/code/check_catches_every_form.sh FORMS_OBJECT_DIR FORMS_SOURCE_DIR
set -u
objdir=${1:?usage: check_catches_every_form.sh FORMS_OBJECT_DIR FORMS_SOURCE_DIR}
formsrc=${2:?usage: check_catches_every_form.sh FORMS_OBJECT_DIR FORMS_SOURCE_DIR}
check=$(dirname "$0")/calls_in_built_code.sh
out=$(PS_CODE_CHECK_NO_LIST=1 "$check" "$objdir" -)
rc=$?
status=0
if [[ $rc == 0 ]]; then
    echo "the check passed objects made to break it"
    status=1
fi
forms=0
for f in "$formsrc"/*.cc; do
    name=$(basename "$f")
    if [[ $name == clean.cc ]]; then
        if grep -q "/$name calls" <<<"$out"; then
            echo "the check names clean.cc, which touches no file by name:"
            grep "/$name calls" <<<"$out"
            status=1
        fi
        continue
    fi
    forms=$((forms + 1))
    if ! grep -q "/$name calls" <<<"$out"; then
        echo "the check does not see the form in $name"
        status=1
    fi
done
((forms > 0)) || { echo "no forms found in $formsrc"; status=1; }

# A source file under src/ that no object was built from.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/station"
printf 'int NeverBuilt() { return 0; }\n' >"$tmp/station/never_built.cc"
if ! PS_CODE_CHECK_NO_LIST=1 "$check" "$objdir" "$tmp" | grep -q "not built, so not checked: src/station/never_built.cc"; then
    echo "the check does not fail on a source file that was not built"
    status=1
fi
[[ $status == 0 ]] && echo "the check of the built code names all $forms forms and a source not built"
exit $status
