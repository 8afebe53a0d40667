#!/usr/bin/env python3
"""The README's command blocks, run in order as a reader would run them.

Every ```sh block of README.md runs, in the order of the file, in one bash
session (so that an `export` or a file made by one block holds for the next),
with `set -e`, in a fresh folder that holds the build folder and the source
folders a block names, and with a fresh home folder. A plain ``` block that
directly follows a command block is the output the README shows for it, and
is compared with what the block printed (standard output and error). The
README steers the run with HTML comments, which a reader does not see, on the
line before a block:

    <!-- readme-test: skip WHY -->           the block is not run (needs root, hours, ...)
    <!-- readme-test: first COMMANDS -->     COMMANDS run first, unseen (a file the block names)

    check-readme-commands.py SOURCE BUILD
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

DIRECTIVE = re.compile(r'^<!-- readme-test: (skip|first)\b(.*?)-->$', re.S)


def blocks(readme):
    """The command blocks: (line, commands, setup, expected output or None, skip reason or None)."""
    lines = open(readme, encoding='utf-8').read().split('\n')
    found = []
    comment = None
    i = 0
    while i < len(lines):
        line = lines[i]
        if line == '## For contributors':
            break
        if line.startswith('<!-- readme-test:'):
            text = line
            while not text.rstrip().endswith('-->'):
                i += 1
                text += '\n' + lines[i]
            comment = DIRECTIVE.match(text.strip())
            if not comment:
                sys.exit(f'README.md:{i + 1}: not a readme-test comment: {text}')
            i += 1
            continue
        fence = re.match(r'^```(\w*)$', line)
        if not fence:
            if line.strip():
                comment = None
            i += 1
            continue
        start = i
        i += 1
        body = []
        while lines[i] != '```':
            body.append(lines[i])
            i += 1
        i += 1
        if fence.group(1) == 'sh':
            skip = setup = None
            if comment and comment.group(1) == 'skip':
                skip = comment.group(2).strip() or 'skipped'
            elif comment:
                setup = comment.group(2).strip()
            found.append([start + 1, '\n'.join(body), setup, None, skip])
        elif fence.group(1) == '' and found and found[-1][0] is not None:
            # Output directly after a command block (blank lines between).
            between = lines[found[-1][0]:start]
            end_of_block = between.index('```') if '```' in between else None
            if end_of_block is not None and not any(l.strip() for l in between[end_of_block + 1:]):
                found[-1][3] = '\n'.join(body)
        comment = None
    return found


def main():
    source, build = (os.path.abspath(p) for p in sys.argv[1:3])
    work = tempfile.mkdtemp(prefix='cadrelune-readme.')
    # The README installs the build under a prefix; the build's list of what
    # a real install put where stays the user's.
    manifest = os.path.join(build, 'install_manifest.txt')
    kept = os.path.join(work, 'install_manifest.txt')
    if os.path.exists(manifest):
        shutil.copy2(manifest, kept)
    try:
        run(source, build, work)
    finally:
        if os.path.exists(kept):
            shutil.copy2(kept, manifest)
        elif os.path.exists(manifest):
            os.remove(manifest)
        shutil.rmtree(work, ignore_errors=True)


def run(source, build, work):
    found = blocks(os.path.join(source, 'README.md'))
    here = os.path.join(work, 'reader')
    home = os.path.join(work, 'home')
    outputs = os.path.join(work, 'outputs')
    for folder in (here, home, outputs):
        os.mkdir(folder)
    # The reader's folder is a checkout: the build folder and the source folders.
    os.symlink(build, os.path.join(here, 'build'))
    for name in os.listdir(source):
        if name not in ('build', '.git') and not name.startswith('build-'):
            os.symlink(os.path.join(source, name), os.path.join(here, name))

    script = ['set -e', f'cd {here}']
    for number, (line, commands, setup, _, skip) in enumerate(found):
        if skip:
            continue
        out = os.path.join(outputs, str(number))
        script.append(f'echo {number} >{outputs}/running')
        if setup:
            script.append(f'{{\n{setup}\n}} >{out}.setup 2>&1')
        script.append(f'exec >{out} 2>&1')
        script.append(commands)
    script.append(f'echo done >{outputs}/running')
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(('CADRELUNE_', 'MAGICK_', 'GIMP', 'XDG_'))}
    env.update(HOME=home, LC_ALL='C.UTF-8', TMPDIR=work)
    env.pop('DISPLAY', None)
    result = subprocess.run(['bash', '-c', '\n'.join(script)], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    running = open(os.path.join(outputs, 'running')).read().strip()
    if result.returncode != 0 or running != 'done':
        line, commands, setup = found[int(running)][:3]
        printed = ''
        for suffix in ('.setup', ''):
            path = os.path.join(outputs, running + suffix)
            if os.path.exists(path):
                printed += open(path, errors='replace').read()
        sys.exit(f'README.md:{line}: the block failed (exit code {result.returncode}):\n'
                 f'{commands}\n--- it printed:\n{printed}{result.stdout}')

    failures = []
    ran = 0
    for number, (line, commands, _, expected, skip) in enumerate(found):
        if skip:
            continue
        ran += 1
        if expected is None:
            continue
        printed = open(os.path.join(outputs, str(number)), errors='replace').read()
        printed = '\n'.join(l.rstrip() for l in printed.rstrip('\n').split('\n'))
        if printed != expected.rstrip('\n'):
            failures.append(f'README.md:{line}: the block printed\n{printed}\n--- the README shows\n{expected}')
    if failures:
        sys.exit('\n\n'.join(failures))
    skipped = [f'README.md:{b[0]} ({b[4]})' for b in found if b[4]]
    print(f'check-readme-commands: {ran} blocks ran as the README shows them; not run: {", ".join(skipped)}')


if __name__ == '__main__':
    main()
