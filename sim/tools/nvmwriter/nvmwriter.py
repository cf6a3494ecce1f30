#!/usr/bin/env python3
"""Builds calibration-memory images and the records that a parser must make of them.

    nvmwriter.py banked SPEC --image FILE --record FILE
    nvmwriter.py section SPEC --image FILE --record FILE
    nvmwriter.py fixture NAME --image FILE --record FILE
    nvmwriter.py fixtures

SPEC is a JSON file, or JSON text that starts with '{'. See README.md beside this file."""

import argparse
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import banked  # noqa: E402
import checks  # noqa: E402
import compare  # noqa: E402
import extrinsic  # noqa: E402
import factory_data  # noqa: E402
import fixtures  # noqa: E402
import sectioned  # noqa: E402
import sensor_old  # noqa: E402
import small_sections  # noqa: E402
import whole_v1  # noqa: E402
import whole_v2  # noqa: E402
import whole_v3  # noqa: E402
import whole_v4  # noqa: E402
import whole_v5  # noqa: E402
import whole_v6  # noqa: E402
import whole_v7  # noqa: E402

BUILDERS = {'banked': banked.build, 'v1': whole_v1.build, 'v2': whole_v2.build,
            'v3': whole_v3.build, 'v4': whole_v4.build, 'v5': whole_v5.build,
            'v6': whole_v6.build, 'v7': whole_v7.build, 'section': small_sections.build,
            'sectioned': sectioned.build, 'sensor-old': sensor_old.build,
            'factory': factory_data.build}


def load_spec(text):
    if text.lstrip().startswith('{'):
        return json.loads(text)
    with open(text, encoding='utf-8') as f:
        return json.load(f)


def plain(value):
    """The record with infinities and NaN by name, which JSON has no numbers for."""
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, list):
        return [plain(item) for item in value]
    if isinstance(value, float) and (math.isinf(value) or math.isnan(value)):
        return 'nan' if math.isnan(value) else ('inf' if value > 0 else '-inf')
    return value


def write_outputs(image, record, image_path, record_path):
    # Written whole or not at all: a failed run leaves no partial file.
    for path, data, mode in ((image_path, image, 'wb'),
                             (record_path, json.dumps(plain(record), indent=1, sort_keys=True,
                                                      allow_nan=False) + '\n', 'w')):
        if path is None:
            continue
        temporary = path + '.partial'
        with open(temporary, mode) as f:
            f.write(data)
        os.replace(temporary, path)


def readers():
    """Each section reader that a named image's record expects, with those images: the readers
    of the sectioned images and of the single sub-blocks."""
    found = {}
    for name, (kind, spec) in fixtures.FIXTURES.items():
        if kind not in ('sectioned', 'section'):
            continue
        _, record = BUILDERS[kind](spec)
        for reader in record.get('classes', {}).values() if kind == 'sectioned' \
                else [record['class']]:
            found.setdefault(reader, set()).add(name)
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest='command', required=True)
    for name in BUILDERS:
        command = commands.add_parser(name, help=f'a {name} image from a JSON description')
        command.add_argument('spec', nargs='?', default='{}', help='a JSON file, or JSON text')
        command.add_argument('--image', help='where to write the image')
        command.add_argument('--record', help='where to write the expected record, as JSON')
    command = commands.add_parser('fixture', help='one of the named images')
    command.add_argument('name', choices=sorted(fixtures.FIXTURES))
    command.add_argument('--image')
    command.add_argument('--record')
    commands.add_parser('fixtures', help='lists the named images')
    commands.add_parser('selftest', help='checks the checksums and number formats')
    commands.add_parser('readers', help='which section readers the named images reach: each '
                        'reader, then the images that reach it')
    command = commands.add_parser('cuts', help="the byte counts at which a record's blocks "
                                  'begin and end, one a line, for truncation tests')
    command.add_argument('record')
    command = commands.add_parser('queries', help="a factory-data record's lookups: sensor, "
                                  'camera project and project version, one lookup a line')
    command.add_argument('record')
    command = commands.add_parser('compare', help="judges a parser's answers against a record")
    command.add_argument('record', help='the record that the writer made, as JSON')
    command.add_argument('result', help="the parser's answers, as JSON of the record's shape")
    command.add_argument('--every-field', action='store_true',
                         help='a field of the record that the result lacks is a difference')
    args = parser.parse_args(argv)

    try:
        if args.command == 'selftest':
            failures = checks.selftest() + extrinsic.examples()
            for failure in failures:
                print(failure)
            print('all judged' if not failures else f'{len(failures)} failed')
            return 0 if not failures else 1
        if args.command == 'cuts':
            with open(args.record, encoding='utf-8') as f:
                blocks = json.load(f).get('blocks', {})
            cuts = sorted({edge for first, length in blocks.values()
                           for edge in (first, first + length)})
            print('\n'.join(str(cut) for cut in cuts))
            return 0
        if args.command == 'queries':
            with open(args.record, encoding='utf-8') as f:
                queries = json.load(f)['queries']
            print('\n'.join(' '.join(str(value) for value in query) for query in queries))
            return 0
        if args.command == 'compare':
            with open(args.record, encoding='utf-8') as f:
                record = json.load(f)
            with open(args.result, encoding='utf-8') as f:
                result = json.load(f)
            differences = compare.judge(record, result, args.every_field)
            for difference in differences:
                print(difference)
            print('all judged' if not differences else f'{len(differences)} differ')
            return 0 if not differences else 1
        if args.command == 'readers':
            for reader, names in sorted(readers().items()):
                print(f'{reader}: {" ".join(sorted(names))}')
            return 0
        if args.command == 'fixtures':
            for name, (kind, spec) in sorted(fixtures.FIXTURES.items()):
                print(f'{name}: {kind}, {spec.get("about", "")}')
            return 0
        if args.command == 'fixture':
            kind, spec = fixtures.FIXTURES[args.name]
        else:
            kind, spec = args.command, load_spec(args.spec)
        image, record = BUILDERS[kind](spec)
    except (ValueError, KeyError, TypeError, OSError, json.JSONDecodeError) as error:
        print(f'nvmwriter: {error}', file=sys.stderr)
        return 1
    write_outputs(image, record, args.image, args.record)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
