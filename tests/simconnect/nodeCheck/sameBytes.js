'use strict';
// The program's client layer and node-simconnect make the calls of
// referenceCalls.json, one connection each, against the same stand-in; the
// packets the stand-in received (its call log with --raw-calls) must be the
// same bytes, all but the send id (bytes 12..15), which each client counts
// on its own, and the object id of the calls on the created aircraft, which
// must be the one the stand-in gave that side's creation. Exits 1 naming the
// call and the first byte that differs.
//
//   node sameBytes.js --port N --inspect-port N --program referenceCalls --folder DIR
// DIR holds the SimConnect.cfg through which the program finds the stand-in.
const { spawnSync } = require('child_process');
const path = require('path');
const { open, Protocol, InitPosition, RawBuffer } = require('node-simconnect');
const { command, sessionClosed, waitFor, Steps, expect, referenceCalls, options } = require('./support');

const args = options(['port', 'inspect-port', 'program', 'folder']);
const simPort = Number(args.port);
const inspect = Number(args['inspect-port']);
const spec = referenceCalls();

const SEND_ID_OFFSET = 12;
const ID_BYTES = 4;
const PROTOCOL_VERSION = 5;
const CREATED = 'created';
const DATA_SET_TAGGED = 1;
// Where the object id sits in the packets of the calls that name one.
const OBJECT_ID_OFFSET = {
    RequestDataOnSimObject: 24,
    SetDataOnSimObject: 20,
    TransmitClientEvent: 16,
    AIReleaseControl: 16,
    AIRemoveObject: 16,
    AISetAircraftFlightPlan: 16,
};
// The calls of referenceCalls.json, in the order both sides make them.
const EXPECTED_CALLS = ['Open', ...spec.calls.map(c => c.call)];

const steps = new Steps('same bytes');

// The calls logged since sequence number `since`, and the next sequence number.
async function callsSince(since) {
    const answer = await command(inspect, { cmd: 'calls', since });
    expect(answer.dropped === 0, `the stand-in dropped ${answer.dropped} calls from its log`);
    return { calls: answer.calls, next: answer.next };
}

// Makes the calls as referenceCalls.cpp does: a creation waits for its object
// id, and the run ends with the ObjectRemoved event of the created object.
async function nodeCalls() {
    const { handle } = await open(spec.clientName, Protocol.KittyHawk, { host: '127.0.0.1', port: simPort });
    const exceptions = [];
    const assigned = new Map();
    const removed = [];
    let removedEventId;
    let created;
    handle.on('exception', e => exceptions.push(`${e.exceptionName} for send id ${e.sendId} (argument ${e.index})`));
    handle.on('assignedObjectID', a => assigned.set(a.requestID, a.objectID));
    handle.on('eventAddRemove', e => {
        if (e.clientEventId === removedEventId) {
            removed.push(e.data);
        }
    });
    const until = (probe, what) =>
        waitFor(() => {
            expect(exceptions.length === 0, exceptions.join(', '));
            return probe();
        }, what);
    const objectId = c => {
        if (typeof c.objectId === 'number') {
            return c.objectId;
        }
        expect(c.objectId === CREATED && created !== undefined, `${c.call}: objectId "${c.objectId}" unknown here`);
        return created;
    };

    for (const c of spec.calls) {
        switch (c.call) {
            case 'SubscribeToSystemEvent':
                if (c.name === 'ObjectRemoved') {
                    removedEventId = c.eventId;
                }
                handle.subscribeToSystemEvent(c.eventId, c.name);
                break;
            case 'AddToDataDefinition':
                handle.addToDataDefinition(c.defineId, c.name, c.unit, c.type, c.epsilon, c.datumId);
                break;
            case 'MapClientEventToSimEvent':
                handle.mapClientEventToSimEvent(c.eventId, c.name);
                break;
            case 'AddClientEventToNotificationGroup':
                handle.addClientEventToNotificationGroup(c.groupId, c.eventId, c.maskable);
                break;
            case 'SetNotificationGroupPriority':
                handle.setNotificationGroupPriority(c.groupId, c.priority);
                break;
            case 'RequestDataOnSimObject':
                handle.requestDataOnSimObject(c.requestId, c.defineId, objectId(c), c.period);
                break;
            case 'RequestDataOnSimObjectType':
                handle.requestDataOnSimObjectType(c.requestId, c.defineId, c.radiusMeters, c.objectType);
                break;
            case 'AICreateNonATCAircraft': {
                const init = new InitPosition();
                init.latitude = c.init.latDeg;
                init.longitude = c.init.lonDeg;
                init.altitude = c.init.altitudeFt;
                init.pitch = c.init.pitchDeg;
                init.bank = c.init.bankDeg;
                init.heading = c.init.headingDeg;
                init.onGround = c.init.onGround;
                init.airspeed = c.init.airspeedKt;
                assigned.delete(c.requestId);
                handle.aICreateNonATCAircraft(c.title, c.tailNumber, init, c.requestId);
                created = await until(() => assigned.get(c.requestId), `no object id for request ${c.requestId}`);
                break;
            }
            case 'SetDataOnSimObject': {
                // node-simconnect knows only the default and the tagged flag.
                expect(c.flags === 0 || c.flags === DATA_SET_TAGGED, `SetDataOnSimObject flags ${c.flags}`);
                const buffer = new RawBuffer(8 * c.values.length);
                for (const value of c.values) {
                    buffer.writeFloat64(value);
                }
                handle.setDataOnSimObject(c.defineId, objectId(c), {
                    buffer,
                    arrayCount: c.arrayCount,
                    tagged: c.flags === DATA_SET_TAGGED,
                });
                break;
            }
            case 'TransmitClientEvent':
                handle.transmitClientEvent(objectId(c), c.eventId, c.data, c.groupId, c.flags);
                break;
            case 'AIReleaseControl':
                handle.aIReleaseControl(objectId(c), c.requestId);
                break;
            case 'AISetAircraftFlightPlan':
                handle.aISetAircraftFlightPlan(objectId(c), c.path, c.requestId);
                break;
            case 'AIRemoveObject':
                handle.aIRemoveObject(objectId(c), c.requestId);
                break;
            default:
                throw new Error(`unknown call "${c.call}"`);
        }
    }
    expect(created !== undefined, 'the calls create no object');
    await until(() => removed.includes(created), `no ObjectRemoved event for object ${created}`);
    handle.close();
}

function describe(calls) {
    return calls.map(c => c.call).join(', ');
}

// The calls of one side: the expected ones, accepted, with their bytes; and
// the object id its creation got.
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
    const creation = calls.find(c => c.call === 'AICreateNonATCAircraft');
    return creation.args.objectId;
}

// Where two packets may differ: the send id, and the object id of a call on
// the created object, which must be each side's own.
function sideFields(index, ours, theirs, ourObject, theirObject, which) {
    const fields = [SEND_ID_OFFSET];
    const call = spec.calls[index - 1];
    if (call && call.objectId === CREATED) {
        const at = OBJECT_ID_OFFSET[call.call];
        expect(at !== undefined, `${which}: no object id offset for ${call.call}`);
        expect(ours.readUInt32LE(at) === ourObject, `${which}: the program named object ${ours.readUInt32LE(at)}`);
        expect(
            theirs.readUInt32LE(at) === theirObject,
            `${which}: node-simconnect named object ${theirs.readUInt32LE(at)}`
        );
        fields.push(at);
    }
    return fields;
}

// The first offset at which two packets differ outside `fields`; -1 when none.
function firstDifference(ours, theirs, fields) {
    const length = Math.max(ours.length, theirs.length);
    for (let i = 0; i < length; ++i) {
        const excused = fields.some(at => i >= at && i < at + ID_BYTES);
        if (!excused && ours[i] !== theirs[i]) {
            return i;
        }
    }
    return -1;
}

function hexByte(value) {
    return value === undefined ? 'nothing' : `0x${value.toString(16).padStart(2, '0')}`;
}

// "call 12, AddToDataDefinition "Plane Altitude"".
function callName(index) {
    const call = spec.calls[index - 1];
    const detail = call && (call.name || call.title || call.path);
    return `call ${index}, ${EXPECTED_CALLS[index]}${detail ? ` "${detail}"` : ''}`;
}

async function main() {
    const watchdog = setTimeout(() => {
        console.error('same bytes: FAILED: took longer than 60 s');
        process.exit(1);
    }, 60000);
    let ours;
    let theirs;
    let ourObject;
    let theirObject;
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
        ourObject = checkSide('the program', ours);
    });

    await steps.run('node-simconnect makes the same calls', async () => {
        await nodeCalls();
        await sessionClosed(inspect);
        ({ calls: theirs } = await callsSince(next));
        theirObject = checkSide('node-simconnect', theirs);
    });

    await steps.run('the packets are the same', async () => {
        for (let i = 0; i < ours.length; ++i) {
            const which = callName(i);
            const a = Buffer.from(ours[i].bytes, 'hex');
            const b = Buffer.from(theirs[i].bytes, 'hex');
            const at = firstDifference(a, b, sideFields(i, a, b, ourObject, theirObject, which));
            expect(
                at < 0,
                `${which}: first difference at byte ${at}: the program sent ${hexByte(a[at])}, ` +
                    `node-simconnect ${hexByte(b[at])} (packets of ${a.length} and ${b.length} bytes)`
            );
        }
    });

    clearTimeout(watchdog);
    const kinds = new Set(EXPECTED_CALLS).size;
    console.log(`same bytes: ${ours.length} calls of ${kinds} kinds equal byte for byte`);
    process.exit(0);
}

main().catch(error => {
    console.error(`same bytes: FAILED: ${error.stack || error}`);
    process.exit(1);
});
