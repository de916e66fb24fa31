'use strict';
// The program's client layer and node-simconnect make the calls of
// referenceCalls.json, one connection each, against the same stand-in; the
// packets the stand-in received (its call log with --raw-calls) must be the
// same bytes, all but the send id (bytes 12..15), which each client counts
// on its own. Exits 1 naming the call and the first byte that differs.
//
//   node sameBytes.js --port N --inspect-port N --program referenceCalls --folder DIR
// DIR holds the SimConnect.cfg through which the program finds the stand-in.
const { spawnSync } = require('child_process');
const path = require('path');
const { open, Protocol, InitPosition, RawBuffer } = require('node-simconnect');
const { command, sessionClosed, sleep, nextEvent, Steps, expect, referenceCalls, options } = require('./support');

const args = options(['port', 'inspect-port', 'program', 'folder']);
const simPort = Number(args.port);
const inspect = Number(args['inspect-port']);
const spec = referenceCalls();

const SEND_ID_OFFSET = 12;
const SEND_ID_BYTES = 4;
const PROTOCOL_VERSION = 5;
// The calls of referenceCalls.json, in the order both sides make them.
const EXPECTED_CALLS = [
    'Open',
    ...spec.definition.datums.map(() => 'AddToDataDefinition'),
    'RequestDataOnSimObjectType',
    'AICreateNonATCAircraft',
    'SetDataOnSimObject',
    'MapClientEventToSimEvent',
    'TransmitClientEvent',
];
// Records still on their way are read before the close (see referenceCalls.cpp).
const QUIET_BEFORE_CLOSE_MS = 300;

const steps = new Steps('same bytes');

// The calls logged since sequence number `since`, and the next sequence number.
async function callsSince(since) {
    const answer = await command(inspect, { cmd: 'calls', since });
    expect(answer.dropped === 0, `the stand-in dropped ${answer.dropped} calls from its log`);
    return { calls: answer.calls, next: answer.next };
}

async function nodeCalls() {
    const { handle } = await open(spec.clientName, Protocol.KittyHawk, { host: '127.0.0.1', port: simPort });
    const exceptions = [];
    handle.on('exception', e => exceptions.push(`${e.exceptionName} for send id ${e.sendId}`));
    const { defineId, datums } = spec.definition;
    for (const d of datums) {
        handle.addToDataDefinition(defineId, d.name, d.unit, d.type, d.epsilon, d.datumId);
    }
    const byType = spec.byType;
    handle.requestDataOnSimObjectType(byType.requestId, defineId, byType.radiusMeters, byType.objectType);
    const c = spec.create;
    const init = new InitPosition();
    init.latitude = c.latDeg;
    init.longitude = c.lonDeg;
    init.altitude = c.altitudeFt;
    init.pitch = c.pitchDeg;
    init.bank = c.bankDeg;
    init.heading = c.headingDeg;
    init.onGround = c.onGround;
    init.airspeed = c.airspeedKt;
    const assigned = nextEvent(handle, 'assignedObjectID', a => a.requestID === c.requestId, 'no object id came back');
    handle.aICreateNonATCAircraft(c.title, c.tailNumber, init, c.requestId);
    const buffer = new RawBuffer(8 * spec.setData.values.length);
    for (const value of spec.setData.values) {
        buffer.writeFloat64(value);
    }
    // Array count 0, as the program passes it: one unit.
    const tagged = spec.setData.flags !== 0;
    handle.setDataOnSimObject(defineId, spec.setData.objectId, { buffer, arrayCount: 0, tagged });
    const e = spec.event;
    handle.mapClientEventToSimEvent(e.eventId, e.name);
    handle.transmitClientEvent(e.objectId, e.eventId, e.data, e.groupId, e.flags);
    await assigned;
    await sleep(QUIET_BEFORE_CLOSE_MS);
    handle.close();
    expect(exceptions.length === 0, exceptions.join(', '));
}

function describe(calls) {
    return calls.map(c => c.call).join(', ');
}

// The calls of one side: the expected ones, accepted, with their bytes.
function checkSide(side, calls) {
    expect(
        JSON.stringify(calls.map(c => c.call)) === JSON.stringify(EXPECTED_CALLS),
        `${side} made ${describe(calls)}; expected ${EXPECTED_CALLS.join(', ')}`
    );
    for (const c of calls) {
        expect(c.exception === undefined, `${side}: ${c.call} drew exception ${c.exception}`);
        expect(c.protocol === PROTOCOL_VERSION, `${side}: ${c.call} with protocol ${c.protocol}`);
        expect(typeof c.bytes === 'string', `${side}: ${c.call} without its bytes (is --raw-calls given?)`);
    }
}

// The first offset at which two packets differ, the send id aside; -1 when none.
function firstDifference(ours, theirs) {
    const length = Math.max(ours.length, theirs.length);
    for (let i = 0; i < length; ++i) {
        const sendId = i >= SEND_ID_OFFSET && i < SEND_ID_OFFSET + SEND_ID_BYTES;
        if (!sendId && ours[i] !== theirs[i]) {
            return i;
        }
    }
    return -1;
}

function hexByte(value) {
    return value === undefined ? 'nothing' : `0x${value.toString(16).padStart(2, '0')}`;
}

async function main() {
    const watchdog = setTimeout(() => {
        console.error('same bytes: FAILED: took longer than 60 s');
        process.exit(1);
    }, 60000);
    let ours;
    let theirs;
    // Only what comes after this: the log holds the session before.
    let { next } = await callsSince(0xffffffff);

    await steps.run('the program makes the calls', async () => {
        const run = spawnSync(args.program, [path.join(__dirname, 'referenceCalls.json')], {
            cwd: args.folder,
            encoding: 'utf8',
            timeout: 20000,
        });
        expect(run.error === undefined, `${args.program}: ${run.error && run.error.message}`);
        expect(run.status === 0, `exit status ${run.status}: ${(run.stderr || '').trim()}`);
        await sessionClosed(inspect);
        ({ calls: ours, next } = await callsSince(next));
        checkSide('the program', ours);
    });

    await steps.run('node-simconnect makes the same calls', async () => {
        await nodeCalls();
        await sessionClosed(inspect);
        ({ calls: theirs } = await callsSince(next));
        checkSide('node-simconnect', theirs);
    });

    await steps.run('the packets are the same', async () => {
        const seen = {};
        for (let i = 0; i < ours.length; ++i) {
            const name = ours[i].call;
            seen[name] = (seen[name] || 0) + 1;
            const which = seen[name] > 1 || name === 'AddToDataDefinition' ? `${name} #${seen[name]}` : name;
            const a = Buffer.from(ours[i].bytes, 'hex');
            const b = Buffer.from(theirs[i].bytes, 'hex');
            const at = firstDifference(a, b);
            expect(
                at < 0,
                `${which}: first difference at byte ${at}: the program sent ${hexByte(a[at])}, ` +
                    `node-simconnect ${hexByte(b[at])} (packets of ${a.length} and ${b.length} bytes)`
            );
        }
    });

    clearTimeout(watchdog);
    console.log(`same bytes: ${ours.length} calls equal byte for byte`);
    process.exit(0);
}

main().catch(error => {
    console.error(`same bytes: FAILED: ${error.stack || error}`);
    process.exit(1);
});
