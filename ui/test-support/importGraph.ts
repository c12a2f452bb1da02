// The page's static import graph, read from the sources: which module imports
// which, with the layer rules that keep it pointing one way.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, relative, resolve } from 'node:path'

export type ImportGraph = Map<string, string[]>

// `import … from 'x'`, `import 'x'` and `export … from 'x'`; type-only imports
// count too, since a type still ties the importer to the imported layer.
// Dynamic `import('x')` does not: a lazy chunk loads after both modules ran.
const STATIC_IMPORT = /^\s*(?:import|export)\s+(?:[^'";]*?\s+from\s+)?['"]([^'"]+)['"]/gm

const EXTENSIONS = ['', '.ts', '.vue', '/index.ts']

function sourceFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name)
    if (statSync(path).isDirectory()) return sourceFiles(path)
    return /\.(ts|vue)$/.test(name) && !/\.test\.ts$/.test(name) && !name.endsWith('.d.ts') ? [path] : []
  })
}

function resolveImport(srcRoot: string, importer: string, specifier: string): string | null {
  let base: string
  if (specifier.startsWith('@/')) base = join(srcRoot, specifier.slice(2))
  else if (specifier.startsWith('.')) base = resolve(dirname(importer), specifier)
  else return null // a package
  for (const extension of EXTENSIONS) {
    const candidate = base + extension
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate
  }
  return null
}

// Module paths relative to `srcRoot` ("stores/todo.ts") to what they import.
export function readImportGraph(srcRoot: string): ImportGraph {
  const graph: ImportGraph = new Map()
  for (const file of sourceFiles(srcRoot)) {
    const imports = new Set<string>()
    for (const match of readFileSync(file, 'utf8').matchAll(STATIC_IMPORT)) {
      const target = resolveImport(srcRoot, file, match[1])
      if (target) imports.add(relative(srcRoot, target))
    }
    graph.set(relative(srcRoot, file), [...imports].sort())
  }
  return graph
}

// Lower layers: pure rules, types and the host's road. They import nothing of
// the layers that build on them.
const LOWER = [/^lib\//, /^utils\//, /^types\//, /^platform\//, /^events\.ts$/]
const UPPER = [/^stores\//, /^services\//, /^components\//, /^windows\//]

export function upwardImports(graph: ImportGraph): string[] {
  const found: string[] = []
  for (const [module, imports] of graph) {
    if (!LOWER.some((layer) => layer.test(module))) continue
    for (const target of imports) {
      if (UPPER.some((layer) => layer.test(target))) found.push(`${module} -> ${target}`)
    }
  }
  return found
}

// Every cycle's modules, each cycle once (the strongly connected components of
// more than one module, or a module importing itself).
export function importCycles(graph: ImportGraph): string[][] {
  const index = new Map<string, number>()
  const low = new Map<string, number>()
  const stack: string[] = []
  const onStack = new Set<string>()
  const cycles: string[][] = []
  let counter = 0
  const visit = (module: string): void => {
    index.set(module, counter)
    low.set(module, counter)
    counter++
    stack.push(module)
    onStack.add(module)
    for (const target of graph.get(module) ?? []) {
      if (!index.has(target)) {
        visit(target)
        low.set(module, Math.min(low.get(module)!, low.get(target)!))
      } else if (onStack.has(target)) {
        low.set(module, Math.min(low.get(module)!, index.get(target)!))
      }
    }
    if (low.get(module) !== index.get(module)) return
    const component: string[] = []
    let member: string
    do {
      member = stack.pop()!
      onStack.delete(member)
      component.push(member)
    } while (member !== module)
    if (component.length > 1 || (graph.get(module) ?? []).includes(module)) cycles.push(component.sort())
  }
  for (const module of graph.keys()) if (!index.has(module)) visit(module)
  return cycles
}
