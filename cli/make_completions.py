#!/usr/bin/env python3
"""Writes the bash and zsh completions of dorvale-search from its --help.

make_completions.py PROGRAM OUTDIR writes OUTDIR/dorvale-search.bash and
OUTDIR/_dorvale-search. Every option of --help is offered; an option that
takes a value completes it: file names for FILE, the families for --types
(as --help lists them, "all" too), the limit names for --limit, folders
otherwise where a path fits.
"""
import os
import re
import subprocess
import sys

program, outdir = sys.argv[1], sys.argv[2]
help_text = subprocess.run([program, "--help"], check=True, capture_output=True, text=True).stdout

options = []  # [short, long, value name or None, description]
for line in help_text.splitlines():
    match = re.match(r"^  (?:-(\w), )?--([\w-]+)(?: <([^>]+)>)?\s+(.*)$", line)
    if match:
        options.append(list(match.groups()))
    elif options and re.match(r"^ {20,}\S", line):
        options[-1][3] += " " + line.strip()
# "comma-separated: excel, word, ..., or all": the names, and "all".
families = []
types = re.search(r"comma-separated:\s*([\w, \n]+?),?\s+or\s+all\b", help_text, re.S)
if types:
    families = [name.strip() for name in re.split(r"[,\s]+", types.group(1)) if name.strip()] + ["all"]

# "Limits and defaults: member-bytes=4294967296, xml-depth=4096, ...".
limits = []
limit_text = re.search(r"Limits and defaults:\s*(.*?)\.\s*$", " ".join(
    line.strip() for line in help_text.splitlines()), re.M)
if limit_text:
    limits = [part.split("=")[0].strip() for part in re.findall(r"([\w-]+=\d+)", limit_text.group(1))]

flags = []
valued = {}
for short, long_name, value, _ in options:
    for flag in ([("-" + short)] if short else []) + ["--" + long_name]:
        flags.append(flag)
        if value:
            valued[flag] = value

def value_kind(flag):
    value = valued.get(flag)
    if flag in ("-t", "--types"):
        return "types"
    if flag == "--limit":
        return "limit"
    if value == "FILE":
        return "file"
    return "none"

os.makedirs(outdir, exist_ok=True)
file_flags = " ".join(f for f in valued if value_kind(f) == "file")
type_flags = " ".join(f for f in valued if value_kind(f) == "types")
other_flags = " ".join(f for f in valued if value_kind(f) == "none")
limit_flags = " ".join(f for f in valued if value_kind(f) == "limit")

with open(os.path.join(outdir, "dorvale-search.bash"), "w") as out:
    out.write("""# bash completion for dorvale-search, made from its --help.
# Each reply is one line of compgen's output, so that a name with blanks
# stays one word (complete -o filenames quotes it).
_dorvale_search()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} IFS=$'\\n'
    case " %(file)s " in *" $prev "*) COMPREPLY=($(compgen -f -- "$cur")); return ;; esac
    case " %(types)s " in *" $prev "*)
        local prefix=
        [[ $cur == *,* ]] && prefix=${cur%%,*},
        COMPREPLY=($(compgen -P "$prefix" -W "%(families)s" -- "${cur##*,}")); return ;;
    esac
    case " %(limit)s " in *" $prev "*)
        compopt -o nospace 2>/dev/null
        COMPREPLY=($(compgen -S = -W "%(limits)s" -- "$cur")); return ;;
    esac
    case " %(other)s " in *" $prev "*) COMPREPLY=(); return ;; esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "%(flags)s" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _dorvale_search dorvale-search
""" % {"file": file_flags, "types": type_flags, "other": other_flags, "limit": limit_flags,
       "families": "\n".join(families), "limits": "\n".join(limits), "flags": "\n".join(flags)})

def zsh_quote(text):
    return text.replace("'", "'\\''").replace("[", "\\[").replace("]", "\\]").replace(":", "\\:")

with open(os.path.join(outdir, "_dorvale-search"), "w") as out:
    out.write("#compdef dorvale-search\n# zsh completion for dorvale-search, made from its --help.\n")
    out.write("_arguments -s -S \\\n")
    for short, long_name, value, description in options:
        names = (["-" + short] if short else []) + ["--" + long_name]
        action = ""
        if value:
            kind = value_kind(names[-1])
            action = ":%s:%s" % (value.lower(),
                                 "_files" if kind == "file" else
                                 "_values -s , family %s" % " ".join(families) if kind == "types" else
                                 "(%s)" % " ".join(name + "=" for name in limits) if kind == "limit" else " ")
        spellings = "{%s}" % ",".join(names) if len(names) > 1 else names[0]
        # A repeatable option may come again; the others once, in either spelling.
        repeatable = "repeatable" in description or "may be repeated" in description
        exclusive = "*" if repeatable else ("(%s)" % " ".join(names) if len(names) > 1 else "")
        summary = re.split(r"(?<=\.)\s", description)[0].rstrip(".")
        out.write("  '%s'%s'[%s]%s' \\\n" % (exclusive, spellings, zsh_quote(summary), action))
    out.write("  '*:path or keywords:_files'\n")
