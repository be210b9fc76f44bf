#!/usr/bin/python3
"""Times two commands against each other in alternated pairs (A, B, A, B, ...) and prints the best wall time,
CPU time (user + system, the process and its waited-for children) and peak memory (largest resident set of
the process or any of its children) of each, and their ratios A / B.

    pairs.py [--runs N] [--prep SHELL] [--settle SECONDS] [--cpu N] [--sync] [--cwd DIR] NAME_A SHELL_A NAME_B SHELL_B

Each SHELL is run with /bin/sh -c; --prep runs (untimed) before every timed command, --settle waits that long
after it, --sync adds a sync after each run to its time (writes still in the page cache count). A command that
fails stops the bench with its output. Best of N (default 5): noise on a shared machine only ever adds time, so
the least of alternated runs compares the programs, and the load average printed with the figures says how
busy the machine was.

--settle is for a prep that deletes a large output of the run before: the kernel keeps the pages it frees on
the free lists of the processor that freed them for about a second, and a program started next on that
processor takes its new pages from there at less cost than one whose work runs on another processor (a worker
thread). Measured on a 53 MB WAV copy in memory: cp 2 ms faster (7 %) right after the delete than 1.2 s later.

--cpu runs both timed commands (and every thread they start) on that one processor. On a virtual machine the
processors need not be equally fast: the same 53 MB copy took 30.8 to 35.2 ms depending on the processor it
ran on, more than the difference between two programs doing the same copy, and the scheduler puts a worker
thread on another processor than a single-threaded program's.

As a module: run(argv) -> Figures, alternate(a, b, runs, prep, ...) -> (best_a, best_b), report(...).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time


class Figures:
    def __init__(self, wall, cpu, peak_kb):
        self.wall = wall          # seconds
        self.cpu = cpu            # seconds, user + system
        self.peak_kb = peak_kb    # KiB, largest resident set

    def best(self, other):
        if other is None:
            return self
        return Figures(min(self.wall, other.wall), min(self.cpu, other.cpu), min(self.peak_kb, other.peak_kb))


class CommandFailed(Exception):
    pass


def run(argv, sync=False, cwd=None, cpu=None):
    """One timed run of argv (on processor cpu only, when given); Figures, or CommandFailed with the
    command's output."""
    # The peak comes from /usr/bin/time, whose own small process is what the command starts from: the
    # resident set a child of this Python process inherits at fork would count in its own figure.
    with tempfile.TemporaryFile() as err, tempfile.NamedTemporaryFile('r') as peak:
        start = time.perf_counter()
        pin = (lambda: os.sched_setaffinity(0, {cpu})) if cpu is not None else None
        proc = subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', peak.name] + argv, stdout=subprocess.DEVNULL,
                                stderr=err, cwd=cwd, preexec_fn=pin)
        _, status, usage = os.wait4(proc.pid, 0)
        if sync:
            os.sync()
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            err.seek(0)
            text = err.read().decode(errors='replace')
            raise CommandFailed('%s: status %d\n%s' % (' '.join(argv), proc.returncode, text[-4000:]))
        peak_kb = int(peak.read().split()[-1])
    return Figures(wall, usage.ru_utime + usage.ru_stime, peak_kb)


def shell(command):
    return ['/bin/sh', '-c', command]


def alternate(a, b, runs, prep=None, sync=False, cwd=None, settle=0.0, cpu=None):
    """Best Figures of `runs` alternated runs of the argv lists a and b."""
    best_a = best_b = None
    for _ in range(runs):
        for which in (0, 1):
            if prep:
                subprocess.run(prep, check=True, cwd=cwd)
            if settle > 0:
                time.sleep(settle)
            if sync:
                os.sync()
            figures = run(a if which == 0 else b, sync=sync, cwd=cwd, cpu=cpu)
            if which == 0:
                best_a = figures.best(best_a)
            else:
                best_b = figures.best(best_b)
    return best_a, best_b


def load_text():
    one, five, fifteen = os.getloadavg()
    return 'load average %.1f %.1f %.1f on %d cores' % (one, five, fifteen, os.cpu_count())


def report(name_a, best_a, name_b, best_b, runs, out=sys.stdout):
    width = max(len(name_a), len(name_b))
    for name, f in ((name_a, best_a), (name_b, best_b)):
        out.write('  %-*s  wall %8.3f s   cpu %8.3f s   peak %8.1f MB\n' % (width, name, f.wall, f.cpu, f.peak_kb / 1024))

    def ratio(x, y):
        return '%.2f' % (x / y) if y > 0 else 'n/a'

    out.write('  %s / %s (best of %d alternated pairs): wall %s   cpu %s   memory %s\n' % (
        name_a, name_b, runs, ratio(best_a.wall, best_b.wall), ratio(best_a.cpu, best_b.cpu),
        ratio(best_a.peak_kb, best_b.peak_kb)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--prep')
    parser.add_argument('--settle', type=float, default=0.0)
    parser.add_argument('--cpu', type=int)
    parser.add_argument('--sync', action='store_true')
    parser.add_argument('--cwd')
    parser.add_argument('name_a')
    parser.add_argument('command_a')
    parser.add_argument('name_b')
    parser.add_argument('command_b')
    args = parser.parse_args()
    before = load_text()
    try:
        best_a, best_b = alternate(shell(args.command_a), shell(args.command_b), args.runs,
                                   shell(args.prep) if args.prep else None, args.sync, args.cwd, args.settle,
                                   args.cpu)
    except CommandFailed as failure:
        sys.stderr.write('FAILED: %s\n' % failure)
        sys.exit(1)
    report(args.name_a, best_a, args.name_b, best_b, args.runs)
    print('  (%s before, %s after)' % (before, load_text().replace('load average ', '')))


if __name__ == '__main__':
    main()
