# A one-node Slurm cluster of the test's own, sourced by the Slurm test: munged with its own
# key and socket, slurmctld and slurmd as root on ports of their own, everything in one
# temporary folder. `cluster_start` sets SLURM_CONF; `cluster_stop` (also run at exit)
# cancels what is left and stops the daemons by their PIDs. Every wait has a time limit.

cluster_pids=()
cluster_dir=""

cluster_stop() {
  if [ -n "$cluster_dir" ] && [ -f "$cluster_dir/slurm.conf" ]; then
    timeout 10 scancel --quiet --full --user=root 2>/dev/null || true
    for _ in $(seq 50); do
      [ -z "$(timeout 5 squeue -h 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  local p
  for p in "${cluster_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for _ in $(seq 50); do
    local alive=0
    for p in "${cluster_pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ $alive = 0 ] && break
    sleep 0.2
  done
  for p in "${cluster_pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  cluster_pids=()
}

# Two free ports on the loopback, for slurmctld and slurmd.
free_ports() {
  python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(" ".join(str(x.getsockname()[1]) for x in s))'
}

# cluster_start DIR [CPUS]: CPUS tasks at once (default 4).
cluster_start() {
  cluster_dir=$1
  local d=$cluster_dir cpus=${2:-4}
  mkdir -p "$d/state" "$d/spool"
  chmod 711 "$d" # munged wants its socket's folder open to every client
  head -c 1024 /dev/urandom >"$d/munge.key"
  chmod 600 "$d/munge.key"
  munged -F -f --key-file="$d/munge.key" --socket="$d/munge.sock" --pid-file="$d/munged.pid" \
    --log-file="$d/munged.log" --seed-file="$d/munged.seed" >"$d/munged.out" 2>&1 &
  cluster_pids+=($!)
  local ports
  read -r -a ports <<<"$(free_ports)"
  local host
  host=$(hostname -s)
  cat >"$d/slurm.conf" <<CONF
ClusterName=qmtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$d/munge.sock
StateSaveLocation=$d/state
SlurmdSpoolDir=$d/spool
SlurmctldPidFile=$d/slurmctld.pid
SlurmdPidFile=$d/slurmd.pid
SlurmctldLogFile=$d/slurmctld.log
SlurmdLogFile=$d/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
SchedulerParameters=bf_interval=1,sched_min_interval=0,batch_sched_delay=0,default_queue_depth=1000
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MaxArraySize=1001
KillWait=2
NodeName=qmnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=qm Nodes=qmnode Default=YES MaxTime=INFINITE State=UP OverSubscribe=NO
CONF
  export SLURM_CONF=$d/slurm.conf
  for _ in $(seq 50); do
    [ -S "$d/munge.sock" ] && break
    sleep 0.1
  done
  slurmctld -D -i >"$d/slurmctld.out" 2>&1 &
  cluster_pids+=($!)
  slurmd -D -N qmnode >"$d/slurmd.out" 2>&1 &
  cluster_pids+=($!)
  for _ in $(seq 150); do
    [ "$(timeout 5 sinfo -h -o %t 2>/dev/null)" = idle ] && return 0
    sleep 0.2
  done
  echo "the cluster did not come up; its logs:" >&2
  tail -n 20 "$d"/*.log >&2
  return 1
}
