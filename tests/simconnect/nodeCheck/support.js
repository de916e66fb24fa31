'use strict';
// What both node scripts of the cross-check share: the stand-in's inspection
// channel, waiting with a limit, and steps that stop the run on the first
// failure with the step's name.
const fs = require('fs');
const net = require('net');
const path = require('path');

const COMMAND_TIMEOUT_MS = 5000;

// One command on a connection of its own; the answer's JSON, or a rejection
// when the stand-in says it failed.
function command(port, request) {
    return new Promise((resolve, reject) => {
        const socket = net.connect(port, '127.0.0.1');
        let received = '';
        const timer = setTimeout(() => {
            socket.destroy();
            reject(new Error(`inspection: no answer to ${request.cmd} in ${COMMAND_TIMEOUT_MS} ms`));
        }, COMMAND_TIMEOUT_MS);
        socket.on('connect', () => socket.write(JSON.stringify(request) + '\n'));
        socket.on('data', chunk => {
            received += chunk.toString('utf8');
            const end = received.indexOf('\n');
            if (end < 0) {
                return;
            }
            clearTimeout(timer);
            socket.destroy();
            const answer = JSON.parse(received.slice(0, end));
            if (answer.ok !== true) {
                reject(new Error(`inspection: ${request.cmd}: ${answer.error}`));
            } else {
                resolve(answer);
            }
        });
        socket.on('error', error => {
            clearTimeout(timer);
            reject(new Error(`inspection: ${error.message}`));
        });
    });
}

async function objectById(port, id) {
    const list = await command(port, { cmd: 'list' });
    return list.objects.find(o => o.id === id);
}

// Waits until the stand-in has seen the client go.
async function sessionClosed(port) {
    await waitFor(async () => (await command(port, { cmd: 'list' })).sessionOpen === false, 'the session stays open');
}

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// Polls `probe` until it returns something other than undefined or false;
// throws `what` after the limit.
async function waitFor(probe, what, limitMs = 5000) {
    const deadline = Date.now() + limitMs;
    for (;;) {
        const value = await probe();
        if (value !== undefined && value !== false) {
            return value;
        }
        if (Date.now() > deadline) {
            throw new Error(`${what} (waited ${limitMs} ms)`);
        }
        await sleep(20);
    }
}

// Resolves with the first `event` of the connection that `accept` takes.
function nextEvent(handle, event, accept, what, limitMs = 5000) {
    return new Promise((resolve, reject) => {
        const listener = value => {
            if (accept(value)) {
                clearTimeout(timer);
                handle.off(event, listener);
                resolve(value);
            }
        };
        const timer = setTimeout(() => {
            handle.off(event, listener);
            reject(new Error(`${what} (waited ${limitMs} ms)`));
        }, limitMs);
        handle.on(event, listener);
    });
}

// Runs the steps in order; the first failure ends the process with code 1.
class Steps {
    constructor(title) {
        this.title = title;
        this.passed = 0;
    }

    async run(name, body) {
        try {
            await body();
        } catch (error) {
            console.error(`${this.title}: step "${name}" FAILED: ${error.message}`);
            process.exit(1);
        }
        this.passed += 1;
        console.log(`${this.title}: ${name}: ok`);
    }
}

function expect(condition, what) {
    if (!condition) {
        throw new Error(what);
    }
}

function near(actual, expected, tolerance, what) {
    expect(
        typeof actual === 'number' && Math.abs(actual - expected) <= tolerance,
        `${what}: ${actual}, expected ${expected} (within ${tolerance})`
    );
}

// The calls both sides make with the same arguments.
function referenceCalls() {
    return JSON.parse(fs.readFileSync(path.join(__dirname, 'referenceCalls.json'), 'utf8'));
}

// --name value pairs of the command line.
function options(names) {
    const found = {};
    const args = process.argv.slice(2);
    for (let i = 0; i < args.length; i += 2) {
        const name = args[i].replace(/^--/, '');
        if (!names.includes(name) || i + 1 >= args.length) {
            console.error(`usage: node ${path.basename(process.argv[1])} ${names.map(n => `--${n} VALUE`).join(' ')}`);
            process.exit(2);
        }
        found[name] = args[i + 1];
    }
    for (const name of names) {
        if (found[name] === undefined) {
            console.error(`--${name} is missing`);
            process.exit(2);
        }
    }
    return found;
}

module.exports = {
    command,
    objectById,
    sessionClosed,
    sleep,
    waitFor,
    nextEvent,
    Steps,
    expect,
    near,
    referenceCalls,
    options,
};
