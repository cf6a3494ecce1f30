"""Factory-data blocks that the host hands over: a header that indexes up to ten modules (sensor
id, camera project, project version and where its image lies) and, for each, a sectioned image.
A module's reader looks its key up in the block and parses the image it finds after its own:
each sub-block then fills a family that its own image left empty, replaces the reader of a family
that may be replaced (when the new reader says it is valid), or is skipped where the first reader
stays. The record is what the lookups find and what the module's reader answers afterwards, with
the lines that the second parse prints.

Each expected value is worked out from the layouts and these rules alone: nothing is taken from
the firmware."""

import sectioned
from fields import Block

HEADER_BYTES = 72
VERSION = 1
ENTRIES = 10  # the header's room; a count above it names only the first ten
ANY_SENSOR = 0xFFFF
SENSOR_AT, PROJECT_AT, VERSION_AT, OFFSET_AT = 2, 22, 42, 52

# The families whose first reader stays, and those that a valid later one replaces, with the
# names that their lines give them.
SINGLE = {'ColorAFCal': 'ColorAFCal', 'OverrideCal': 'OverrideCal',
          'ColorShading': 'ColorShading', 'APSSingleCal': 'APSComSingleCal',
          'OisZCal': 'OisZCal', 'TorviCal': 'TorviCal', 'FPDC': 'FPDC'}
OVERRIDE = {'BuildInfo': 'BuildInfo', 'APSComCal': 'APSComCal', 'ExtCal': 'ExtCal',
            'DistCal': 'DistCal', 'DistOverlayCal': 'DistOverlayCal', 'FieldCurve': 'FieldCurve',
            'TorviReCal': 'TorviReCal', 'ColorReCal': 'ColorReCal',
            'MultiBuildInfo': 'MultiBuildInfo', 'MultiDPCTagging': 'MultiDPCTagging'}
# What the build information's refusal says; every other family keeps its original.
REFUSED = {'BuildInfo': 'override inval ABORT!'}
FAMILY_OF_TAG = {tag: family for family, tag in sectioned.WALK}


def owner_of(record):
    """The build information that a module's reader holds, as a sectioned image's parent keys."""
    getters = record['getters']
    return {'project': getters['GetBuildInfoCameraProject'],
            'version': getters['GetBuildInfoProjectVersion'],
            'build': getters['GetBuildInfoCameraBuild'], 'lens': getters['GetBuildInfoLens'],
            'pppyww': getters['GetBuildInfoPPPYWW'], 'dssss': getters['GetBuildInfoDSSSS'],
            'eeeerx': getters['GetBuildInfoEEEERX']}


def build(spec):
    """A factory-data block; returns (its bytes, expected record).

    spec keys: "module" (the sectioned fixture of the module's own image, required), "entries":
    [{"sensor", "project", "version", "image": a sectioned spec, or "bytes": the length of a
    filler image}] in header order, "count" (the header's module count; the entries'), "version"
    (1), "queries": [[sensor, project, version]] (the module's key under any sensor), "size" (the
    block's length; just long enough).

    The first query that finds an image is the one that the module's reader parses."""
    module_spec = dict(sectioned.FIXTURES[spec['module']], keep_made=True)
    _, module = sectioned.build(module_spec)
    owner = owner_of(module)
    made = module.pop('made')
    owner_model = made['ExtCal']['getters']['GetModelNumber'] if 'ExtCal' in module['classes'] \
        else 0
    entries = spec.get('entries', [])

    images, cursor = [], HEADER_BYTES
    for entry in entries:
        if 'image' in entry:
            raw, record = sectioned.build(dict(same_identity(entry['image'], module),
                                               owner=owner, owner_model=owner_model,
                                               keep_made=True))
        else:
            raw, record = bytes(entry.get('bytes', 16)), None
        images.append((cursor, raw, record))
        cursor += len(raw) + 1  # odd offsets too
    size = spec.get('size', cursor)
    if 'cut_in' in spec:
        # The block ends halfway through one sub-block of the last entry's image.
        offset, _, image_record = images[-1]
        first, length = image_record['blocks'][spec['cut_in']]
        size = offset + first + length // 2
    block = Block(size)
    block.u8(0, spec.get('version', VERSION))
    block.u8(1, spec.get('count', len(entries)))
    for i, (entry, (offset, raw, _)) in enumerate(zip(entries, images)):
        if i < ENTRIES:
            block.u16(SENSOR_AT + 2 * i, entry.get('sensor', 0))
            block.u16(PROJECT_AT + 2 * i, entry.get('project', 0))
            block.u8(VERSION_AT + i, entry.get('version', 0))
            block.u16(OFFSET_AT + 2 * i, offset)
        block.put(offset, raw[:max(0, len(block.bytes) - offset)])

    key = (ANY_SENSOR, owner['project'], owner['version'])
    queries = spec.get('queries', [list(key)])
    found = [lookup(block, entries, *query) for query in queries]
    parsed = next((index for index in found if index is not None), None)

    record = {'queries': queries,
              'found': [images[i][0] if i is not None else -1 for i in found],
              'getters': dict(module['getters']), 'tolerance': list(module.get('tolerance', [])),
              'lookups': [], 'messages': [], 'logged': [], 'refused': False,
              'blocks': {'Header': [0, HEADER_BYTES]}}
    for i, (offset, raw, image_record) in enumerate(images):
        record['blocks'][f'Entry{i}'] = [offset, len(raw)]
        if image_record is not None:
            for name, (first, length) in image_record['blocks'].items():
                record['blocks'][f'Entry{i}{name}'] = [offset + first, length]
    # Where the block ends, so do its blocks.
    record['blocks'] = {name: [first, min(length, len(block.bytes) - first)]
                        for name, (first, length) in record['blocks'].items()
                        if first < len(block.bytes)}
    if parsed is not None:
        sensor = entries[parsed].get('sensor', 0)
        record['messages'].append(
            f'FDRSysCfgManager: GetCalData: Match {sectioned.c_hex(sensor)} module '
            f'{sectioned.c_hex(entries[parsed].get("project", 0))}:'
            f'{sectioned.version_char(entries[parsed].get("version", 0))}')
        offset, _, image = images[parsed]
        merge(record, module, made, image, spec.get('name', 'IMX403NVMV2'),
              len(block.bytes) - offset)
    return bytes(block.bytes), record


def same_identity(image, module):
    """An entry's image spec whose build information, when it asks for "same_identity", names
    the module's version, plant, build and configuration again (its other codes are its own)."""
    sections = dict(image.get('sections', {}))
    info = dict(sections.get('BuildInfo', {}))
    if not info.pop('same_identity', False):
        return image
    getters = module['getters']
    info['bytes'] = {**info.get('bytes', {}), 4: getters['GetBuildInfoProjectVersion'],
                     5: getters['GetBuildInfoIntegratorPlantCode'] << 3,
                     6: getters['GetBuildInfoCameraBuild'], 7: getters['GetBuildInfoConfigNumber']}
    sections['BuildInfo'] = info
    return dict(image, sections=sections)


def lookup(block, entries, sensor, project, version):
    """The entry that a query finds in the block, as the manager looks: the first of the counted
    entries whose sensor matches (unless any sensor is asked) or whose module key does."""
    if block.bytes[0] != VERSION or block.bytes[1] == 0:
        return None
    for i in range(min(block.bytes[1], ENTRIES, len(entries))):
        entry_sensor = block.get_u16(SENSOR_AT + 2 * i)
        entry_key = (block.get_u16(PROJECT_AT + 2 * i), block.bytes[VERSION_AT + i])
        if (sensor != ANY_SENSOR and sensor == entry_sensor) or entry_key == (project, version):
            return i
    return None


def merge(record, module, module_made, image, name, room):
    """What the module's reader answers after it parsed `image` (an entry's sectioned record,
    `room` of whose bytes the block holds) into what its own image gave, and the lines that parse
    prints. A sub-block that does not fit the room is looked up and read by no reader."""
    if image is None:
        return
    made = image['made']
    held = set(module['classes'])
    # The entry's header revision against the headers that the module's own image had.
    if image['header'] not in (1, 2, 3, 4):
        record['messages'].append('syscfg header revision invalid')
    elif image['header'] != module['header']:
        record['messages'].append(f'NVM header and syscfg header V{image["header"]} miss match')
    for line in image['lookups']:
        family = FAMILY_OF_TAG[line.split(' module ')[0]]
        if family in SINGLE and family in held:
            record['messages'].append(f'pNVMParser{SINGLE[family]} class already created')
            continue
        record['lookups'].append(line)
        first, length = image['blocks'][family]
        if family not in image['classes'] or first + length > room:
            continue
        new = made[family]
        if family in SINGLE:
            record['getters'].update(sectioned.answers(family, new))
            held.add(family)
            continue
        if family not in OVERRIDE:
            raise ValueError(f'this writer does not merge a {family} sub-block')
        if family in held:
            if not new['getters'].get('Valid', 1):
                refusal = REFUSED.get(family, 'override inval keep original')
                record['messages'].append(f'{name}: pNVMParser{OVERRIDE[family]} {refusal}')
                continue
            record['messages'].append(
                f'{name}: pNVMParser{OVERRIDE[family]} override existing instance')
        held.add(family)
        record['getters'].update(sectioned.answers(family, new))
        if family == 'ExtCal':
            record['tolerance'] = [path for path in record['tolerance']
                                   if '.GetExtBaseCalData.' not in path]
            record['tolerance'] += [path for path in image.get('tolerance', [])
                                    if '.GetExtBaseCalData.' in path]
    record['logged'] = image['logged']


def _wi_image(seed, serial_bytes=None):
    """A revision-4 image of the WI module 0x31 with its build information in the WI layout, the
    module's serial in it but for the bytes given."""
    return {'header': 4, 'project': 0x31, 'version': 0, 'seed': seed, 'size': 1024,
            'sections': {'BuildInfo': {'class': 'CNVMParserBuildInfo_WI_V21', 'first': 0x15,
                                       'project': 0x31, 'serial_as_parent': True,
                                       'same_identity': True, 'bytes': serial_bytes or {}}}}


def _entry_image(seed, **sections):
    """A revision-4 image of the QC module 0x39 W, as a factory-data entry carries it."""
    return {'header': 4, 'project': 0x39, 'version': 32, 'seed': seed, 'size': 2048,
            'sections': sections}


_OTHERS = [{'sensor': 0x614, 'project': 0x58, 'version': 0, 'bytes': 24},
           {'sensor': 0x503, 'project': 0x39, 'version': 33, 'bytes': 40}]
FIXTURES = {
    'replaces': {
        'about': 'the third entry: a valid build information, a shading skipped, the extrinsic and '
                 'distortion replaced, a colour re-calibration added',
        'module': 'fdr-module', 'seed': 5830,
        'entries': _OTHERS + [
            {'sensor': 0x403, 'project': 0x39, 'version': 32, 'image': _entry_image(
                5831,
                BuildInfo={'class': 'CNVMParserBuildInfo_H4_Kq9xBase', 'first': 1,
                           'project': 0x39, 'serial_as_parent': True, 'same_identity': True},
                ColorShading={'class': 'CNVMParserColorShading_QC_V2', 'revision': 2,
                              'dimensions': [17, 13]},
                ExtCal={'class': 'CNVMParserExtCal_H4_Kq9xBase', 'first': 1, 'model': 2},
                DistCal={'class': 'CNVMParserDistCal_H4_Kq9xBase', 'revision': 2},
                ColorReCal={'class': 'CNVMParserColorReCal_H4_Kq9xBase', 'first': 1})}],
        'queries': [[0xFFFF, 0x39, 32], [0x614, 0x39, 32], [0xFFFF, 0x3C, 0]]},
    'refuses': {
        'about': "an entry found by its sensor: another module's build information refused, its "
                 "distortion read with the first extrinsic model",
        'module': 'fdr-module', 'seed': 5832,
        'entries': [
            {'sensor': 0x403, 'project': 0x3D, 'version': 35, 'image': _entry_image(
                5833,
                BuildInfo={'class': 'CNVMParserBuildInfo_H4_Kq9xBase', 'first': 1,
                           'project': 0x39, 'same_identity': True},
                DistCal={'class': 'CNVMParserDistCal_H4_Kq9xBase', 'revision': 2})}] + _OTHERS,
        'queries': [[0x403, 0x39, 32]]},
    'wi-same-serial': {
        'about': "the WI module's own serial in its factory data's WI build information: "
                 'valid, it replaces the first',
        'module': 'fdr-module-wi', 'seed': 5881,
        'entries': [{'sensor': 0x403, 'project': 0x31, 'version': 0, 'image': _wi_image(5882)}]},
    'wi-other-serial': {
        'about': 'a WI build information whose serial differs in its last byte: refused',
        'module': 'fdr-module-wi', 'seed': 5883,
        'entries': [{'sensor': 0x403, 'project': 0x31, 'version': 0,
                     'image': _wi_image(5884, {18: 0x12})}]},
    'header-2-entry': {
        'about': "an entry under a revision-2 header beside the module's revision-4 one: its "
                 'build information and colour re-calibration taken all the same',
        'module': 'fdr-module', 'seed': 5835,
        'entries': [{'sensor': 0x403, 'project': 0x39, 'version': 32, 'image': {
            'header': 2, 'seed': 5836, 'size': 256, 'sections': {
                'BuildInfo': {'class': 'CNVMParserBuildInfo_H2V1', 'first': 1, 'project': 0x39,
                              'same_identity': True},
                'ColorReCal': {'class': 'CNVMParserColorReCal_H2V1', 'first': 1}}}}],
        'queries': [[0x403, 0x39, 32]]},
    'cut-distortion': {
        'about': 'a block that ends inside its entry\'s distortion sub-block: the build '
                 'information and extrinsic replaced, the distortion kept',
        'module': 'fdr-module', 'seed': 5837, 'cut_in': 'DistCal',
        'entries': _OTHERS + [
            {'sensor': 0x403, 'project': 0x39, 'version': 32, 'image': _entry_image(
                5838,
                BuildInfo={'class': 'CNVMParserBuildInfo_H4_Kq9xBase', 'first': 1,
                           'project': 0x39, 'serial_as_parent': True, 'same_identity': True},
                ExtCal={'class': 'CNVMParserExtCal_H4_Kq9xBase', 'first': 1, 'model': 2},
                DistCal={'class': 'CNVMParserDistCal_H4_Kq9xBase', 'revision': 2})}],
        'queries': [[0xFFFF, 0x39, 32]]},
    'version-2': {
        'about': 'a block of format version 2: nothing found',
        'module': 'fdr-module', 'seed': 5834, 'version': 2,
        'entries': [{'sensor': 0x403, 'project': 0x39, 'version': 32, 'bytes': 64}]},
}
