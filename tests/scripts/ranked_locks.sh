#!/usr/bin/env bash
# The lock checker sees ranked locks only, so the program's own code declares
# no other kind: a plain std::mutex, QMutex or pthread mutex in it could be
# taken under a ranked lock, or wait across slow work, unseen. The platform
# seam and the simulated board stand for the kernel and the hardware and keep
# their own locks.
#   ranked_locks.sh <source folder>
set -euo pipefail
top="$1"
dirs=(core scaler sources ledout comm ui resources)
pattern='\b(std::(recursive_|timed_|recursive_timed_|shared_|shared_timed_)?mutex|QMutex|QRecursiveMutex|QReadWriteLock|pthread_(mutex|rwlock|spinlock)_t)\b'
cd "$top"
if hits=$(grep -rnE "$pattern" --include='*.cpp' --include='*.h' "${dirs[@]}" 2>/dev/null); then
  echo "FAIL: locks the checker cannot see (declare a lock_rank::Mutex with its rank):"
  echo "$hits"
  exit 1
fi
echo "every lock of ${dirs[*]} is a ranked one"
