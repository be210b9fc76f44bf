#!/usr/bin/python3
"""Every dependency of the project runs one way: ui -> app -> (audio, burner) -> platform.

usage: layers_test.py SOURCE_DIR targets|includes
  targets   configures the tree into a temporary folder with `cmake --graphviz` and reads the target graph:
            no cycle among the project's own targets, no library linking a library of a layer above it,
            and no library below src/ui linking Qt
  includes  no file below src/ includes a header of a layer above its own (src/burner and src/audio nothing
            of src/app), and no file outside src/ui includes a Qt header
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What each folder below src/ may use besides itself.
ALLOWED = {
    'platform': {'platform'},
    'audio': {'audio', 'platform'},
    'burner': {'burner', 'platform'},
    'app': {'app', 'audio', 'burner', 'platform'},
    'ui': {'ui', 'app', 'audio', 'burner', 'platform'},
}


def fail(lines):
    print('FAIL:\n  ' + '\n  '.join(lines))
    sys.exit(1)


def layer_of_target(name):
    """The layer of one of our libraries (sorvin_audio_wave -> audio, sorvin_app -> app), else None."""
    match = re.fullmatch(r'sorvin_([a-z]+)(_[a-z0-9_]+)?', name)
    return match.group(1) if match and match.group(1) in ALLOWED else None


def read_graph(dot):
    """(names of the project's own targets, edges between any targets) of a `cmake --graphviz` file."""
    labels, shapes, edges = {}, {}, []
    for line in dot.splitlines():
        node = re.match(r'\s*"(node\d+)" \[ label = "([^"]*)", shape = (\w+) \]', line)
        if node:
            labels[node.group(1)] = node.group(2)
            shapes[node.group(1)] = node.group(3)
        edge = re.match(r'\s*"(node\d+)" -> "(node\d+)"', line)
        if edge:
            edges.append((edge.group(1), edge.group(2)))
    # Imported targets are named Scope::Name; plain libraries of the system show as "Unknown Library".
    own = {labels[n] for n in labels if '::' not in labels[n] and shapes[n] != 'septagon'}
    # A test's edge to itself is its own post-build step (the test discovery), not a dependency.
    return own, [(labels[a], labels[b]) for a, b in edges if a != b]


def find_cycle(nodes, edges):
    """One cycle among nodes as a list of names (first == last), or None."""
    after = {n: sorted({b for a, b in edges if a == n and b in nodes}) for n in nodes}
    state = {}  # 1 while on the path, 2 when done
    path = []

    def visit(n):
        state[n] = 1
        path.append(n)
        for m in after[n]:
            if state.get(m) == 1:
                return path[path.index(m):] + [m]
            if m not in state:
                found = visit(m)
                if found:
                    return found
        path.pop()
        state[n] = 2
        return None

    for n in sorted(nodes):
        if n not in state:
            found = visit(n)
            if found:
                return found
    return None


def check_targets(source):
    work = tempfile.mkdtemp(prefix='sorvin-layers-')
    try:
        with open(os.path.join(work, 'CMakeGraphVizOptions.cmake'), 'w') as f:
            f.write('set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n')
        done = subprocess.run(['cmake', '-S', source, '-B', work, '-G', 'Ninja',
                               '--graphviz=' + os.path.join(work, 'targets.dot')],
                              capture_output=True, text=True, timeout=600)
        if done.returncode != 0:
            fail(['cmake could not configure the tree:', (done.stdout + done.stderr)[-1500:]])
        with open(os.path.join(work, 'targets.dot')) as f:
            own, edges = read_graph(f.read())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    # A graph that did not parse must not pass for one without faults.
    if not {'sorvin', 'sorvin_app', 'sorvin_burner_engine'} <= own or ('sorvin_app', 'sorvin_burner_engine') not in edges:
        fail(['the target graph does not hold the program and its libraries: %d targets read' % len(own)])
    problems = []
    cycle = find_cycle(own, edges)
    if cycle:
        problems.append('a cycle of targets: ' + ' -> '.join(cycle))
    for a, b in edges:
        layer, used = layer_of_target(a), layer_of_target(b)
        if layer is None:
            continue  # programs, tools, tests and benchmarks may use every layer
        if used is not None and used not in ALLOWED[layer]:
            problems.append('%s links %s (the %s layer uses only %s)' % (a, b, layer, ', '.join(sorted(ALLOWED[layer]))))
        if layer != 'ui' and b.startswith(('Qt6::', 'Qt::')):
            problems.append('%s links the GUI toolkit (%s)' % (a, b))
    if problems:
        fail(problems)
    return '%d targets, %d links, no cycle, every link downwards' % (len(own), len(edges))


def check_includes(source):
    include = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
    problems, files = [], 0
    for layer in sorted(ALLOWED):
        for base, _, names in os.walk(os.path.join(source, 'src', layer)):
            for name in sorted(names):
                if not name.endswith(('.h', '.cpp')):
                    continue
                files += 1
                path = os.path.join(base, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        match = include.match(line)
                        if not match:
                            continue
                        header = match.group(1)
                        used = header.split('/')[0] if '/' in header else None
                        where = '%s:%d' % (os.path.relpath(path, source), number)
                        if used in ALLOWED and used not in ALLOWED[layer]:
                            problems.append('%s includes %s (the %s layer uses only %s)' %
                                            (where, header, layer, ', '.join(sorted(ALLOWED[layer]))))
                        if layer != 'ui' and re.match(r'Q[A-Za-z]|qt', header):
                            problems.append('%s includes the GUI toolkit (%s)' % (where, header))
    if files == 0:
        fail(['no source file found below %s/src' % source])
    if problems:
        fail(problems)
    return '%d files, every include downwards' % files


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ('targets', 'includes'):
        print(__doc__)
        sys.exit(2)
    source, check = sys.argv[1:]
    print('ok: ' + (check_targets(source) if check == 'targets' else check_includes(source)))


main()
