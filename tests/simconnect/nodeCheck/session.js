'use strict';
// A whole session of node-simconnect against the simulator stand-in: what an
// independent client sees of it, each step checked against the stand-in's
// own view (its inspection channel). Exits 1 naming the first step that
// fails.
//
//   node session.js --port N --inspect-port N
const {
    open,
    Protocol,
    SimConnectDataType,
    SimConnectPeriod,
    InitPosition,
    RawBuffer,
    EventFlag,
} = require('node-simconnect');
const { command, objectById, sessionClosed, waitFor, nextEvent, Steps, expect, near, options } = require('./support');

const { port, 'inspect-port': inspectPort } = options(['port', 'inspect-port']);
const simPort = Number(port);
const inspect = Number(inspectPort);

const CLIENT_NAME = 'Brindlewax check';
const USER_POSITION = 1;
const MOVE = 2;
const REQUEST_USER_POSITION = 1;
const EVENT_FRAME = 10;
const EVENT_SECOND = 11;
const EVENT_REMOVED = 12;
const EVENT_LANDING_LIGHTS = 13;
const REQUEST_CREATE = 50;
const REQUEST_REMOVE = 51;
// A title the Zurich scenario knows (its "models").
const TITLE = 'Stand-in Airliner A320 Swiss';
const TAIL_NUMBER = 'HB-NCK';
const LIGHT_LANDING = 0x4;
// The highest notification priority (node-simconnect's enum of it is compile-time only).
const PRIORITY_HIGHEST = 1;

const steps = new Steps('node-simconnect session');
const exceptions = [];
let handle;
let aiId;

async function user() {
    const list = await command(inspect, { cmd: 'list' });
    return list.objects.find(o => o.kind === 'user');
}

// Every record of `event` that `accept` takes, from now on, with its arrival time.
function collect(event, accept) {
    const seen = [];
    handle.on(event, value => {
        if (accept(value)) {
            seen.push({ value, atMs: Date.now() });
        }
    });
    return seen;
}

async function main() {
    const watchdog = setTimeout(() => {
        console.error('node-simconnect session: FAILED: the session took longer than 60 s');
        process.exit(1);
    }, 60000);

    await steps.run('open as KittyHawk', async () => {
        const opened = await open(CLIENT_NAME, Protocol.KittyHawk, { host: '127.0.0.1', port: simPort });
        handle = opened.handle;
        handle.on('exception', e => exceptions.push(`${e.exceptionName} for send id ${e.sendId}`));
        expect(opened.recvOpen.applicationName === 'KittyHawk', `simulator "${opened.recvOpen.applicationName}"`);
        const list = await command(inspect, { cmd: 'list' });
        expect(list.sessionOpen === true, 'the stand-in has no open session');
        expect(list.client === CLIENT_NAME, `the stand-in's client is "${list.client}"`);
    });

    await steps.run('user position every second', async () => {
        handle.addToDataDefinition(USER_POSITION, 'PLANE LATITUDE', 'degrees', SimConnectDataType.FLOAT64);
        handle.addToDataDefinition(USER_POSITION, 'PLANE LONGITUDE', 'degrees', SimConnectDataType.FLOAT64);
        const positions = collect('simObjectData', d => d.requestID === REQUEST_USER_POSITION);
        handle.requestDataOnSimObject(REQUEST_USER_POSITION, USER_POSITION, 0, SimConnectPeriod.SECOND);
        await waitFor(() => positions.length >= 2, 'fewer than two position records', 4000);
        const expected = await user();
        const first = positions[0].value;
        expect(first.objectID === expected.id, `data of object ${first.objectID}, not the user's ${expected.id}`);
        const latDeg = first.data.readFloat64();
        const lonDeg = first.data.readFloat64();
        near(latDeg, expected.latDeg, 1e-9, 'latitude');
        near(lonDeg, expected.lonDeg, 1e-9, 'longitude');
        const gapMs = positions[1].atMs - positions[0].atMs;
        expect(gapMs >= 500 && gapMs <= 2500, `records ${gapMs} ms apart, not about a second`);
        handle.requestDataOnSimObject(REQUEST_USER_POSITION, USER_POSITION, 0, SimConnectPeriod.NEVER);
    });

    await steps.run('Frame events', async () => {
        const frames = collect('eventFrame', e => e.clientEventId === EVENT_FRAME);
        handle.subscribeToSystemEvent(EVENT_FRAME, 'Frame');
        await waitFor(() => frames.length >= 5, 'fewer than five frames');
        for (const { value } of frames) {
            expect(value.frameRate > 1 && value.frameRate < 1000, `a frame rate of ${value.frameRate}`);
            near(value.simSpeed, 1, 0, 'simulation speed');
        }
    });

    await steps.run('1sec events', async () => {
        const seconds = collect('event', e => e.clientEventId === EVENT_SECOND);
        handle.subscribeToSystemEvent(EVENT_SECOND, '1sec');
        await waitFor(() => seconds.length >= 2, 'fewer than two "1sec" events', 4000);
        const gapMs = seconds[1].atMs - seconds[0].atMs;
        expect(gapMs >= 500 && gapMs <= 2500, `"1sec" events ${gapMs} ms apart`);
    });

    await steps.run('create a non-ATC aircraft', async () => {
        handle.subscribeToSystemEvent(EVENT_REMOVED, 'ObjectRemoved');
        const init = new InitPosition();
        init.latitude = 47.4561;
        init.longitude = 8.5565;
        init.altitude = 0;
        init.heading = 95;
        init.onGround = true;
        init.airspeed = 0;
        const assigned = nextEvent(
            handle,
            'assignedObjectID',
            a => a.requestID === REQUEST_CREATE,
            'no object id for the creation'
        );
        handle.aICreateNonATCAircraft(TITLE, TAIL_NUMBER, init, REQUEST_CREATE);
        aiId = (await assigned).objectID;
        const created = await objectById(inspect, aiId);
        expect(created !== undefined, `object ${aiId} is not in the stand-in's list`);
        expect(created.kind === 'ai', `object ${aiId} is of kind ${created.kind}`);
        expect(created.title === TITLE, `title "${created.title}"`);
        expect(created.tailNumber === TAIL_NUMBER, `tail number "${created.tailNumber}"`);
        near(created.latDeg, init.latitude, 1e-9, 'latitude');
        near(created.lonDeg, init.longitude, 1e-9, 'longitude');
        near(created.headingDeg, init.heading, 1e-9, 'heading');
        expect(created.onGround === true, 'not on the ground');
    });

    await steps.run('move it with SetDataOnSimObject', async () => {
        const datums = [
            ['PLANE LATITUDE', 'degrees'],
            ['PLANE LONGITUDE', 'degrees'],
            ['PLANE ALTITUDE', 'feet'],
            ['PLANE PITCH DEGREES', 'degrees'],
            ['PLANE BANK DEGREES', 'degrees'],
            ['PLANE HEADING DEGREES TRUE', 'degrees'],
        ];
        for (const [name, unit] of datums) {
            handle.addToDataDefinition(MOVE, name, unit, SimConnectDataType.FLOAT64);
        }
        // In the definition's order.
        const target = {
            latDeg: 47.4702,
            lonDeg: 8.5311,
            altitudeFt: 4500,
            pitchDeg: 2.5,
            bankDeg: -10,
            headingDeg: 75,
        };
        const buffer = new RawBuffer(8 * datums.length);
        for (const value of Object.values(target)) {
            buffer.writeFloat64(value);
        }
        handle.setDataOnSimObject(MOVE, aiId, { buffer, arrayCount: 1, tagged: false });
        const moved = await waitFor(async () => {
            const o = await objectById(inspect, aiId);
            return o && o.positionUpdates === 1 ? o : undefined;
        }, 'the stand-in took no position update');
        for (const key of Object.keys(target)) {
            near(moved[key], target[key], 1e-9, key);
        }
        expect(moved.onGround === false, 'still on the ground at 4500 ft');
    });

    await steps.run('landing lights with TransmitClientEvent', async () => {
        const before = await objectById(inspect, aiId);
        expect(before.lights.landing === false, 'the landing lights were on before');
        handle.mapClientEventToSimEvent(EVENT_LANDING_LIGHTS, 'LANDING_LIGHTS_SET');
        handle.transmitClientEvent(
            aiId,
            EVENT_LANDING_LIGHTS,
            1,
            PRIORITY_HIGHEST,
            EventFlag.EVENT_FLAG_GROUPID_IS_PRIORITY
        );
        const after = await waitFor(async () => {
            const o = await objectById(inspect, aiId);
            return o.lights.landing ? o : undefined;
        }, 'the landing lights did not come on');
        expect(after.lights.mask === (before.lights.mask | LIGHT_LANDING), `light mask ${after.lights.mask}`);
    });

    await steps.run('remove it and get ObjectRemoved', async () => {
        const removed = nextEvent(
            handle,
            'eventAddRemove',
            e => e.clientEventId === EVENT_REMOVED,
            'no "ObjectRemoved" event'
        );
        handle.aIRemoveObject(aiId, REQUEST_REMOVE);
        const event = await removed;
        expect(event.data === aiId, `"ObjectRemoved" names object ${event.data}, not ${aiId}`);
        expect((await objectById(inspect, aiId)) === undefined, `object ${aiId} is still in the list`);
    });

    await steps.run('no exception from the simulator', async () => {
        expect(exceptions.length === 0, exceptions.join(', '));
    });

    await steps.run('close', async () => {
        handle.close();
        await sessionClosed(inspect);
    });

    clearTimeout(watchdog);
    console.log(`node-simconnect session: ${steps.passed} steps passed`);
    process.exit(0);
}

main().catch(error => {
    console.error(`node-simconnect session: FAILED: ${error.stack || error}`);
    process.exit(1);
});
