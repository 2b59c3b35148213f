# zsh -f zsh-complete.zsh FOLDER 'COMMAND LINE' SCRATCH
# Prints the matches that zsh's completion offers at the end of COMMAND LINE,
# one per line, with the completion functions of FOLDER: an interactive zsh
# on a pseudo-terminal is given the line and a Tab, and its compadd writes
# what it would offer into the file SCRATCH instead of onto the screen.
zmodload zsh/zpty || exit 77
scratch=$3
: >| $scratch
zpty completer zsh -f -i
zpty -w completer "PS1='' RPROMPT=''; fpath=(${(q)1} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w completer "zstyle ':completion:*' list-grouped false; zstyle ':completion:*' insert-tab false"
zpty -w completer "compadd () {
  if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd \"\$@\"; return \$?; fi
  typeset -a hits
  builtin compadd -A hits \"\$@\"
  local ret=\$?
  (( \$#hits )) && print -r -l -- \"MATCH:\"\${^hits} >> ${(q)scratch}
  return ret
}"
zpty -w completer "finish () { print -r -- DONE >> ${(q)scratch}; }; comppostfuncs=(finish)"
zpty -w -n completer "$2"$'\t'
integer tries=0
while (( tries++ < 600 )) && ! grep -q '^DONE$' $scratch; do
  sleep 0.05
done
zpty -d completer
grep -q '^DONE$' $scratch || exit 1
sed -n 's/^MATCH://p' $scratch
