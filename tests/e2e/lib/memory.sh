# Memory figures of a process tree, from /proc (sourced by the measurement scripts).
#   tree_pids PID         PID and every process under it, one per line
#   mem_kb PID KEY        a field of /proc/PID/smaps_rollup in kB (Pss, Anonymous, Rss, ...)
#   mem_row PID           one line: tree PSS and anonymous memory in kB, then "name:pss/anon" for
#                         each process of the tree (name: client, web, network or the command)
tree_pids() {
  echo "$1"
  local c
  for c in $(pgrep -P "$1"); do tree_pids "$c"; done
}

mem_kb() { awk -v k="$2" '$1 == k":" {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null; }

mem_name() {
  local cmd
  cmd=$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null)
  case "$cmd" in
    *WebKitWebProcess*) echo web ;;
    *WebKitNetworkProcess*) echo network ;;
    *) basename "${cmd%% *}" ;;
  esac
}

mem_row() {
  local p pss anon tpss=0 tanon=0 parts=""
  for p in $(tree_pids "$1"); do
    pss=$(mem_kb "$p" Pss)
    anon=$(mem_kb "$p" Anonymous)
    [ -n "$pss" ] || continue
    tpss=$((tpss + pss))
    tanon=$((tanon + ${anon:-0}))
    parts="$parts $(mem_name "$p"):$pss/${anon:-0}"
  done
  echo "$tpss $tanon$parts"
}
