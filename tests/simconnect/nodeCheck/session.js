'use strict';
// A whole session of node-simconnect against the simulator stand-in: what an
// independent client sees of it, each step checked against the stand-in's
// own view (its inspection channel). The AI aircraft goes through the life
// the program gives one: created, its object id back, positioned, lit through
// the program's notification group, released, given a flight plan, removed.
// Exits 1 naming the first step that fails.
//
//   node session.js --port N --inspect-port N
// The stand-in runs the Zurich scenario with installedTitles.txt installed.
const fs = require('fs');
const path = require('path');
const {
    open,
    Protocol,
    SimConnectDataType,
    SimConnectPeriod,
    SimObjectType,
    InitPosition,
    RawBuffer,
} = require('node-simconnect');
const {
    command,
    objectById,
    sessionClosed,
    sleep,
    waitFor,
    nextEvent,
    Steps,
    expect,
    near,
    options,
} = require('./support');

const { port, 'inspect-port': inspectPort } = options(['port', 'inspect-port']);
const simPort = Number(port);
const inspect = Number(inspectPort);

const CLIENT_NAME = 'Brindlewax check';
const SCENARIO = path.join(__dirname, '..', '..', '..', 'tools', 'simstandin', 'scenarios', 'lszh.json');
const USER_POSITION = 1;
const AI_POSITION = 2;
const STATIC_CG = 3;
const REQUEST_USER_POSITION = 1;
const REQUEST_STATIC_CG = 2;
const EVENT_FRAME = 10;
const EVENT_SECOND = 11;
const EVENT_ADDED = 12;
const EVENT_REMOVED = 13;
const EVENT_LANDING_LIGHTS = 14;
const GROUP_AI = 20;
const REQUEST_REFUSED = 50;
const REQUEST_CREATE = 51;
const REQUEST_RELEASE = 52;
const REQUEST_PLAN = 53;
const REQUEST_REMOVE = 54;
// In installedTitles.txt and among the scenario's models (its static CG).
const TITLE = 'Stand-in Airliner A320 Swiss';
// Not in installedTitles.txt: the simulator refuses what is not installed.
const MISSING_TITLE = 'Airbus A321 Neo Edelweiss';
const TAIL_NUMBER = 'EDW24K';
const FLIGHT_PLAN = 'C:\\Users\\Pilot\\AppData\\Roaming\\Brindlewax\\orig_dest\\4919307.pln';
const LIGHT_LANDING = 0x4;
const EXCEPTION_CREATE_OBJECT_FAILED = 22;
// The highest notification priority (node-simconnect's enum of it is compile-time only).
const PRIORITY_HIGHEST = 1;
const DEG_PER_RAD = 180 / Math.PI;
// The quiet time in which a refused creation must not show an object.
const REFUSAL_SETTLE_MS = 200;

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

// The object once `ready` takes the stand-in's view of it.
function objectWhen(ready, what) {
    return waitFor(async () => {
        const o = await objectById(inspect, aiId);
        return o && ready(o) ? o : undefined;
    }, what);
}

async function main() {
    const watchdog = setTimeout(() => {
        console.error('node-simconnect session: FAILED: the session took longer than 60 s');
        process.exit(1);
    }, 60000);

    await steps.run('open as KittyHawk', async () => {
        const opened = await open(CLIENT_NAME, Protocol.KittyHawk, { host: '127.0.0.1', port: simPort });
        handle = opened.handle;
        handle.on('exception', e => exceptions.push(e));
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

    const added = [];
    await steps.run('a title that is not installed is refused', async () => {
        handle.subscribeToSystemEvent(EVENT_ADDED, 'ObjectAdded');
        handle.subscribeToSystemEvent(EVENT_REMOVED, 'ObjectRemoved');
        handle.on('eventAddRemove', e => {
            if (e.clientEventId === EVENT_ADDED) {
                added.push(e);
            }
        });
        const assigned = collect('assignedObjectID', a => a.requestID === REQUEST_REFUSED);
        const before = (await command(inspect, { cmd: 'list' })).objects.length;
        const sendId = handle.aICreateNonATCAircraft(MISSING_TITLE, TAIL_NUMBER, new InitPosition(), REQUEST_REFUSED);
        const refusal = await waitFor(() => exceptions.find(e => e.sendId === sendId), 'no exception for the creation');
        expect(
            refusal.exception === EXCEPTION_CREATE_OBJECT_FAILED,
            `exception ${refusal.exception} (${refusal.exceptionName}), not CREATE_OBJECT_FAILED`
        );
        exceptions.splice(exceptions.indexOf(refusal), 1);
        await sleep(REFUSAL_SETTLE_MS);
        expect(assigned.length === 0 && added.length === 0, 'the refused creation got an object');
        const after = (await command(inspect, { cmd: 'list' })).objects.length;
        expect(after === before, `the stand-in has ${after} objects, ${before} before`);
    });

    await steps.run('create a non-ATC aircraft, its object id back twice', async () => {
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
        const event = await waitFor(() => added.find(e => e.data === aiId), `no "ObjectAdded" for object ${aiId}`);
        expect(event.type === SimObjectType.AIRCRAFT, `"ObjectAdded" of object type ${event.type}`);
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

    await steps.run('its static CG once', async () => {
        const scenario = JSON.parse(fs.readFileSync(SCENARIO, 'utf8'));
        const model = scenario.models.find(m => m.title === TITLE);
        handle.addToDataDefinition(STATIC_CG, 'Static CG to Ground', 'feet', SimConnectDataType.FLOAT64);
        handle.addToDataDefinition(STATIC_CG, 'Static Pitch', 'radians', SimConnectDataType.FLOAT64);
        const reply = nextEvent(handle, 'simObjectData', d => d.requestID === REQUEST_STATIC_CG, 'no static CG');
        handle.requestDataOnSimObject(REQUEST_STATIC_CG, STATIC_CG, aiId, SimConnectPeriod.ONCE);
        const data = await reply;
        expect(data.objectID === aiId, `data of object ${data.objectID}`);
        expect(data.defineID === STATIC_CG, `data of definition ${data.defineID}`);
        near(data.data.readFloat64(), model.staticCgFt, 1e-9, 'static CG');
        near(data.data.readFloat64(), model.staticPitchRad, 1e-9, 'static pitch');
    });

    await steps.run('move it with the AI position block', async () => {
        // The program's AI position definition, in its order and units.
        const datums = [
            ['Plane Latitude', 'degree'],
            ['Plane Longitude', 'degree'],
            ['Plane Pitch degrees', 'radians'],
            ['Plane Bank degrees', 'radians'],
            ['Plane Heading degrees true', 'radians'],
            ['Plane Altitude', 'feet'],
            ['Vertical Speed', 'feet per second'],
            ['Airspeed True', 'knots'],
        ];
        for (const [name, unit] of datums) {
            handle.addToDataDefinition(AI_POSITION, name, unit, SimConnectDataType.FLOAT64);
        }
        const block = [47.4702, 8.5311, 2.5 / DEG_PER_RAD, -10 / DEG_PER_RAD, 75 / DEG_PER_RAD, 4500, 12.5, 180];
        const buffer = new RawBuffer(8 * block.length);
        for (const value of block) {
            buffer.writeFloat64(value);
        }
        handle.setDataOnSimObject(AI_POSITION, aiId, { buffer, arrayCount: 1, tagged: false });
        const moved = await objectWhen(o => o.positionUpdates === 1, 'the stand-in took no position update');
        const [latDeg, lonDeg, pitchRad, bankRad, headingRad, altitudeFt, verticalSpeedFps, trueAirspeedKt] = block;
        near(moved.latDeg, latDeg, 1e-9, 'latitude');
        near(moved.lonDeg, lonDeg, 1e-9, 'longitude');
        near(moved.pitchDeg, pitchRad * DEG_PER_RAD, 1e-9, 'pitch');
        near(moved.bankDeg, bankRad * DEG_PER_RAD, 1e-9, 'bank');
        near(moved.headingDeg, headingRad * DEG_PER_RAD, 1e-9, 'heading');
        near(moved.altitudeFt, altitudeFt, 1e-9, 'altitude');
        near(moved.verticalSpeedFps, verticalSpeedFps, 1e-9, 'vertical speed');
        near(moved.trueAirspeedKt, trueAirspeedKt, 1e-9, 'true airspeed');
        expect(moved.onGround === false, 'still on the ground at 4500 ft');
    });

    await steps.run('landing lights through the notification group', async () => {
        const before = await objectById(inspect, aiId);
        expect(before.lights.landing === false, 'the landing lights were on before');
        handle.mapClientEventToSimEvent(EVENT_LANDING_LIGHTS, 'LANDING_LIGHTS_SET');
        handle.addClientEventToNotificationGroup(GROUP_AI, EVENT_LANDING_LIGHTS, true);
        handle.setNotificationGroupPriority(GROUP_AI, PRIORITY_HIGHEST);
        handle.transmitClientEvent(aiId, EVENT_LANDING_LIGHTS, 1, GROUP_AI, 0);
        const after = await objectWhen(o => o.lights.landing, 'the landing lights did not come on');
        expect(after.lights.mask === (before.lights.mask | LIGHT_LANDING), `light mask ${after.lights.mask}`);
    });

    await steps.run('release control', async () => {
        expect((await objectById(inspect, aiId)).released === false, 'released before the call');
        handle.aIReleaseControl(aiId, REQUEST_RELEASE);
        await objectWhen(o => o.released, 'the stand-in did not release it');
    });

    await steps.run('give it a flight plan', async () => {
        handle.aISetAircraftFlightPlan(aiId, FLIGHT_PLAN, REQUEST_PLAN);
        const planned = await objectWhen(o => o.flightPlan !== '', 'the stand-in recorded no flight plan');
        expect(planned.flightPlan === FLIGHT_PLAN, `flight plan "${planned.flightPlan}"`);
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
        expect(event.type === SimObjectType.AIRCRAFT, `"ObjectRemoved" of object type ${event.type}`);
        expect((await objectById(inspect, aiId)) === undefined, `object ${aiId} is still in the list`);
    });

    await steps.run('no other exception from the simulator', async () => {
        const named = exceptions.map(e => `${e.exceptionName} for send id ${e.sendId}`);
        expect(exceptions.length === 0, named.join(', '));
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
